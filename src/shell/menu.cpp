#include "shell/menu.hpp"

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/limits.hpp"
#include "base/translation.hpp"

namespace cadenzo::shell {

namespace {

using platform::Key;
using platform::Modifier;
using platform::Modifiers;

Accelerator shortcut(Modifiers modifiers, char key) {
  return {modifiers, Key::from_character(static_cast<char32_t>(key))};
}

struct PredefinedDefaults {
  // Before mnemonic cleaning; "{name}" is the application's name. Marked for the catalogs: the
  // layer draws it in the user's language (drawn_default_label), pages read it in English.
  const char* label;
  std::optional<Accelerator> accelerator;
};

PredefinedDefaults predefined_defaults(PredefinedAction action) {
  const Modifiers command = Modifier::Command;
  switch (action) {
    case PredefinedAction::Separator:
      return {"", std::nullopt};
    case PredefinedAction::Copy:
      // TRANSLATORS: the default labels of the standard menu entries. "&" marks are dropped
      // before a label is drawn ("&&" draws one "&"), so a translation needs none; {name} is
      // the application's name ("Cadenzo").
      return {tr_noop("&Copy"), shortcut(command, 'c')};
    case PredefinedAction::Cut:
      return {tr_noop("Cu&t"), shortcut(command, 'x')};
    case PredefinedAction::Paste:
      return {tr_noop("&Paste"), shortcut(command, 'v')};
    case PredefinedAction::SelectAll:
      return {tr_noop("Select &All"), shortcut(command, 'a')};
    case PredefinedAction::Undo:
      return {tr_noop("Undo"), shortcut(command, 'z')};
    case PredefinedAction::Redo:
      return {tr_noop("Redo"), shortcut(Modifier::Shift | Modifier::Command, 'z')};
    case PredefinedAction::Minimize:
      return {tr_noop("&Minimize"), shortcut(command, 'm')};
    case PredefinedAction::Maximize:
      // TRANSLATORS: the window menu's entry that maximizes the window and restores it.
      return {tr_noop("Zoom"), std::nullopt};
    case PredefinedAction::Fullscreen:
      return {tr_noop("Toggle Full Screen"), shortcut(Modifier::Control | Modifier::Command, 'f')};
    case PredefinedAction::Hide:
      // TRANSLATORS: {name} is the application's name ("Cadenzo").
      return {tr_noop("Hide {name}"), shortcut(command, 'h')};
    case PredefinedAction::HideOthers:
      return {tr_noop("Hide Others"), shortcut(Modifier::Option | Modifier::Command, 'h')};
    case PredefinedAction::ShowAll:
      return {tr_noop("Show All"), std::nullopt};
    case PredefinedAction::CloseWindow:
      return {tr_noop("C&lose Window"), shortcut(command, 'w')};
    case PredefinedAction::Quit:
      // TRANSLATORS: {name} is the application's name ("Cadenzo").
      return {tr_noop("Quit {name}"), shortcut(command, 'q')};
    case PredefinedAction::About:
      // TRANSLATORS: {name} is the application's name ("Cadenzo").
      return {tr_noop("About {name}"), std::nullopt};
    case PredefinedAction::Services:
      return {tr_noop("Services"), std::nullopt};
    case PredefinedAction::BringAllToFront:
      return {tr_noop("Bring All to Front"), std::nullopt};
  }
  return {"", std::nullopt};
}

// The titles of the default menu's submenus after the application's own, in their order.
// TRANSLATORS: the titles of the menu bar's menus.
constexpr const char* kDefaultTitles[] = {tr_noop("File"), tr_noop("Edit"), tr_noop("View"),
                                          tr_noop("Window"), tr_noop("Help")};

// A default label as composed from its template: in English, or in the user's language.
std::string compose_default_label(const char* label, std::string_view application_name,
                                  bool translated) {
  const std::string composed =
      translation::substitute(translated ? tr(label) : label, "name", application_name);
  return clean_mnemonics(trim_ascii_space(composed));
}

// Whether the default labels are drawn in the user's language: only when the catalog has every
// one of them, so that no menu reads part in one language and part in another.
bool default_labels_translated() {
  if (!translation::bound())
    return false;
  static const bool all = [] {
    std::vector<const char*> labels(std::begin(kDefaultTitles), std::end(kDefaultTitles));
    for (std::size_t i = 0; i < std::size(kPredefinedNames); ++i)
      if (const char* label = predefined_defaults(static_cast<PredefinedAction>(i)).label; *label)
        labels.push_back(label);
    return translation::translates_all(labels);
  }();
  return all;
}

// The number of containers on the longest chain that starts at `start` and goes on through
// `next(object, out)`, which lists an object's neighbours in one direction. Menus never hold
// themselves, so the chains end; each object is measured once, without recursion, so that a
// submenu shared by many containers costs no more than one that is not.
template <typename Next>
std::size_t longest_chain(const MenuObject* start, Next next) {
  std::unordered_map<const MenuObject*, std::size_t> length;
  std::vector<std::pair<const MenuObject*, bool>> stack{{start, false}};
  std::vector<const MenuObject*> neighbours;
  while (!stack.empty()) {
    const auto [object, expanded] = stack.back();
    if (length.contains(object)) {
      stack.pop_back();
      continue;
    }
    neighbours.clear();
    next(object, neighbours);
    if (!expanded) {
      stack.back().second = true;
      for (const auto* neighbour : neighbours)
        if (!length.contains(neighbour))
          stack.emplace_back(neighbour, false);
      continue;
    }
    std::size_t longest = 0;
    for (const auto* neighbour : neighbours)
      longest = std::max(longest, length[neighbour]);
    length[object] = longest + (is_container(object->kind()) ? 1 : 0);
    stack.pop_back();
  }
  return length[start];
}

}  // namespace

std::string clean_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// ---- Objects ------------------------------------------------------------------------------------

MenuObject::MenuObject(std::weak_ptr<MenuEngine> engine, MenuKind kind, std::string id,
                       MenuEntryKey key)
    : m_engine(std::move(engine)), m_kind(kind), m_id(std::move(id)), m_key(key) {}

MenuObject::~MenuObject() {
  if (auto engine = m_engine.lock())
    engine->forget(m_key);
  // A deeply nested submenu would otherwise be taken apart by one destructor call per level;
  // children whose last holder is this object are moved out and released one at a time.
  std::vector<std::shared_ptr<MenuObject>> pending = std::move(m_children);
  while (!pending.empty()) {
    auto child = std::move(pending.back());
    pending.pop_back();
    if (child.use_count() == 1) {
      for (auto& grandchild : child->m_children)
        pending.push_back(std::move(grandchild));
      child->m_children.clear();
    }
  }
}

template <typename F>
auto MenuObject::on_main(F f) const -> Result<decltype(f())> {
  // An object whose engine has gone is shown nowhere and reached by no one else.
  auto engine = m_engine.lock();
  if (engine && !engine->m_platform.is_main_thread())
    return make_error(kMenuOffMainThread);
  return f();
}

template <typename F>
Result<void> MenuObject::update(Change change, F f) {
  auto done = on_main([&]() -> Result<void> {
    if constexpr (std::is_void_v<decltype(f())>)
      f();
    else
      TRY(f());
    changed(change);
    return {};
  });
  if (!done)
    return done.take_error();
  return std::move(*done);
}

void MenuObject::changed(Change change) const {
  if (auto engine = m_engine.lock())
    engine->changed(*this, change);
}

Result<std::string> MenuObject::text() const {
  return on_main([&] { return m_text; });
}

Result<void> MenuObject::set_text(std::string text) {
  return update(Change::Fields, [&] {
    m_text = clean_mnemonics(text);
    m_default_label = nullptr;
  });
}

Result<bool> MenuObject::is_enabled() const {
  return on_main([&] { return m_enabled; });
}

Result<void> MenuObject::set_enabled(bool enabled) {
  return update(Change::Fields, [&] { m_enabled = enabled; });
}

Result<bool> MenuObject::is_checked() const {
  return on_main([&] { return m_checked; });
}

Result<void> MenuObject::set_checked(bool checked) {
  return update(Change::Fields, [&] { m_checked = checked; });
}

Result<void> MenuObject::set_accelerator(std::optional<Accelerator> accelerator) {
  return update(Change::Fields, [&]() -> Result<void> {
    if (accelerator)
      TRY(platform::key_equivalent(*accelerator));
    m_accelerator = accelerator;
    return {};
  });
}

Result<void> MenuObject::set_icon(std::optional<MenuIcon> icon) {
  return update(Change::Fields, [&] { m_icon = std::move(icon); });
}

Result<std::vector<std::shared_ptr<MenuObject>>> MenuObject::items() const {
  return on_main([&] { return m_children; });
}

Result<void> MenuObject::check_placeable(const MenuObject& container) const {
  if (m_kind == MenuKind::Menu)
    return make_error("a `Menu` cannot be added to a `Menu` or `Submenu`");
  // Everything the child would bring along: every accelerator in it must have a key equivalent,
  // and the container must not be among it. Each object is visited once, so that a submenu
  // shared by many containers costs no more than one that is not.
  std::unordered_set<const MenuObject*> visited;
  std::vector<const MenuObject*> pending{this};
  while (!pending.empty()) {
    const MenuObject* object = pending.back();
    pending.pop_back();
    if (!visited.insert(object).second)
      continue;
    if (object == &container)
      return make_error("a `Submenu` cannot be added into itself or into one of its own submenus");
    if (object->m_accelerator)
      TRY(platform::key_equivalent(*object->m_accelerator));
    for (const auto& child : object->m_children)
      pending.push_back(child.get());
  }
  if (container.nesting_above() + nesting_below() > kMaxNestingDepth)
    return make_error("a `Menu` or `Submenu` cannot nest more than " +
                      std::to_string(kMaxNestingDepth) + " levels deep");
  return {};
}

std::size_t MenuObject::nesting_below() const {
  return longest_chain(this, [](const MenuObject* object, std::vector<const MenuObject*>& out) {
    for (const auto& child : object->m_children)
      out.push_back(child.get());
  });
}

std::size_t MenuObject::nesting_above() const {
  return longest_chain(this, [](const MenuObject* object, std::vector<const MenuObject*>& out) {
    for (const auto& container : object->m_containers)
      if (auto held = container.lock())
        out.push_back(held.get());
  });
}

void MenuObject::left(const MenuObject& container) {
  std::erase_if(m_containers, [](const auto& record) { return record.expired(); });
  auto it = std::find_if(m_containers.begin(), m_containers.end(),
                         [&](const auto& record) { return record.lock().get() == &container; });
  if (it != m_containers.end())
    m_containers.erase(it);
}

Result<void> MenuObject::insert(std::shared_ptr<MenuObject> child, std::size_t position) {
  return update(Change::Children, [&]() -> Result<void> {
    if (!is_container(m_kind))
      return make_error(kUnexpectedMenuKind);
    if (position > m_children.size())
      return make_error("the position " + std::to_string(position) +
                        " is past the end of this `Menu` or `Submenu` (" +
                        std::to_string(m_children.size()) + " items)");
    TRY(child->check_placeable(*this));
    child->m_containers.push_back(weak_from_this());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
    return {};
  });
}

Result<void> MenuObject::append(std::shared_ptr<MenuObject> child) {
  auto count = on_main([&] { return m_children.size(); });
  if (!count)
    return count.take_error();
  return insert(std::move(child), *count);
}

Result<void> MenuObject::remove(const MenuObject& child) {
  return update(Change::Children, [&]() -> Result<void> {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const auto& c) { return c.get() == &child; });
    if (it == m_children.end())
      return make_error("This menu item is not a child of this `Menu` or `Submenu`");
    (*it)->left(*this);
    m_children.erase(it);
    return {};
  });
}

Result<std::shared_ptr<MenuObject>> MenuObject::remove_at(std::size_t position) {
  return on_main([&]() -> std::shared_ptr<MenuObject> {
    if (position >= m_children.size())
      return nullptr;
    auto child = m_children[position];
    child->left(*this);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    changed(Change::Children);
    return child;
  });
}

Result<std::shared_ptr<MenuObject>> MenuObject::child_with_id(const std::string& id) const {
  return on_main([&]() -> std::shared_ptr<MenuObject> {
    for (const auto& child : m_children)
      if (child->m_id == id)
        return child;
    return nullptr;
  });
}

platform::MenuEntry MenuObject::describe() const {
  platform::MenuEntry entry = describe_fields();
  entry.children.reserve(m_children.size());
  for (const auto& child : m_children)
    entry.children.push_back(child->describe());
  return entry;
}

platform::MenuEntry MenuObject::describe_fields() const {
  platform::MenuEntry entry;
  entry.key = m_key;
  entry.id = m_id;
  entry.text = m_text;
  if (m_default_label && default_labels_translated())
    if (auto engine = m_engine.lock())
      entry.text = compose_default_label(m_default_label, engine->m_application_name, true);
  entry.enabled = m_enabled;
  entry.checked = m_checked;
  entry.icon = m_icon;
  entry.kind = m_kind == MenuKind::Menu ? MenuKind::Submenu : m_kind;
  if (m_kind == MenuKind::Predefined) {
    entry.action = m_action.value_or(PredefinedAction::Separator);
    entry.about = m_about;
  }
  if (m_accelerator)
    if (auto equivalent = platform::key_equivalent(*m_accelerator))
      entry.accelerator = std::move(*equivalent);
  return entry;
}

platform::MenuModel MenuObject::describe_menu() const {
  platform::MenuModel model;
  model.key = m_key;
  model.entries.reserve(m_children.size());
  for (const auto& child : m_children)
    model.entries.push_back(child->describe());
  return model;
}

// ---- Engine -------------------------------------------------------------------------------------

MenuEngine::MenuEngine(platform::Platform& platform, std::string application_name)
    : m_platform(platform), m_application_name(std::move(application_name)) {}

std::shared_ptr<MenuEngine> MenuEngine::create(platform::Platform& platform,
                                               std::string application_name) {
  return std::shared_ptr<MenuEngine>(new MenuEngine(platform, std::move(application_name)));
}

MenuEngine::~MenuEngine() {
  // A description of the bar still queued finds the engine gone.
  m_liveness->end();
}

void MenuEngine::attach(ActivationSink sink) {
  m_sink = std::move(sink);
  m_attached = true;
}

void MenuEngine::detach() {
  m_attached = false;
  m_sink = nullptr;
  m_bars.clear();
  m_context_menu.reset();
  // Nothing is drawn after this: the application is being taken apart.
  m_liveness->end();
}

Result<void> MenuEngine::run_on_main(const std::function<void()>& task) {
  if (!m_platform.is_main_thread())
    return make_error(kMenuOffMainThread);
  task();
  return {};
}

std::shared_ptr<MenuObject> MenuEngine::make(MenuKind kind, std::optional<std::string> id) {
  auto object = std::make_shared<MenuObject>(
      weak_from_this(), kind, id ? std::move(*id) : std::to_string(m_id_counter.fetch_add(1)),
      m_key_counter.fetch_add(1));
  std::lock_guard lock(m_objects_mutex);
  m_objects[object->key()] = object;
  return object;
}

void MenuEngine::forget(MenuEntryKey key) {
  std::lock_guard lock(m_objects_mutex);
  m_objects.erase(key);
}

Result<std::shared_ptr<MenuObject>> MenuEngine::create_menu(std::optional<std::string> id) {
  return make(MenuKind::Menu, std::move(id));
}

Result<std::shared_ptr<MenuObject>> MenuEngine::create_item(MenuKind kind, MenuItemFields fields) {
  if (kind == MenuKind::Menu || kind == MenuKind::Predefined)
    return make_error(kUnexpectedMenuKind);
  auto object = make(kind, std::move(fields.id));
  // Check and icon items show their text as created; a later change cleans it.
  object->m_text = (kind == MenuKind::Check || kind == MenuKind::Icon)
                       ? std::move(fields.text)
                       : clean_mnemonics(fields.text);
  // Only the fields the kind carries (platform::kMenuKinds).
  using platform::carries;
  using platform::MenuKindTraits;
  object->m_enabled = fields.enabled;
  if (carries<&MenuKindTraits::checked>(kind))
    object->m_checked = fields.checked;
  if (carries<&MenuKindTraits::accelerator>(kind))
    object->m_accelerator = fields.accelerator;
  if (carries<&MenuKindTraits::icon>(kind))
    object->m_icon = std::move(fields.icon);
  return object;
}

Result<std::shared_ptr<MenuObject>> MenuEngine::create_predefined(
    PredefinedAction action, std::optional<std::string> text,
    std::shared_ptr<const AboutMetadata> about) {
  auto object = make(MenuKind::Predefined, std::nullopt);
  const auto defaults = predefined_defaults(action);
  if (text) {
    object->m_text = clean_mnemonics(*text);
  } else {
    object->m_text = compose_default_label(defaults.label, m_application_name, false);
    if (*defaults.label)
      object->m_default_label = defaults.label;
  }
  object->m_action = action;
  object->m_accelerator = defaults.accelerator;
  if (action == PredefinedAction::About)
    object->m_about = std::move(about);
  return object;
}

Result<std::shared_ptr<MenuObject>> MenuEngine::create_default(const config::AppContext& context) {
  using A = PredefinedAction;
  auto about = std::make_shared<AboutMetadata>();
  about->name = context.package.name;
  about->version = context.package.version.to_string();
  if (context.config.bundle.publisher)
    about->authors = std::vector<std::string>{*context.config.bundle.publisher};
  about->copyright = context.config.bundle.copyright;

  struct Section {
    std::string title;
    const char* default_title;  // drawn in the user's language; null: the application's name
    std::optional<std::string> id;
    std::vector<A> entries;
  };
  const Section sections[] = {
      {context.package.name,
       nullptr,
       std::nullopt,
       {A::About, A::Separator, A::Services, A::Separator, A::Hide, A::HideOthers, A::Separator,
        A::Quit}},
      {kDefaultTitles[0], kDefaultTitles[0], std::nullopt, {A::CloseWindow}},
      {kDefaultTitles[1],
       kDefaultTitles[1],
       std::nullopt,
       {A::Undo, A::Redo, A::Separator, A::Cut, A::Copy, A::Paste, A::SelectAll}},
      {kDefaultTitles[2], kDefaultTitles[2], std::nullopt, {A::Fullscreen}},
      {kDefaultTitles[3],
       kDefaultTitles[3],
       kWindowMenuId,
       {A::Minimize, A::Maximize, A::Separator, A::CloseWindow}},
      {kDefaultTitles[4], kDefaultTitles[4], kHelpMenuId, {}},
  };
  TRY_ASSIGN(menu, create_menu(std::nullopt));
  for (const auto& section : sections) {
    MenuItemFields fields;
    fields.id = section.id;
    fields.text = section.title;
    TRY_ASSIGN(submenu, create_item(MenuKind::Submenu, std::move(fields)));
    submenu->m_default_label = section.default_title;
    for (A action : section.entries) {
      TRY_ASSIGN(entry,
                 create_predefined(action, std::nullopt, action == A::About ? about : nullptr));
      TRY(submenu->append(std::move(entry)));
    }
    // The default menu's Window and Help submenus are the system's, wherever it has them.
    if (section.id == kWindowMenuId)
      TRY(set_system_menu(platform::SystemMenu::Window, *submenu));
    if (section.id == kHelpMenuId)
      TRY(set_system_menu(platform::SystemMenu::Help, *submenu));
    TRY(menu->append(std::move(submenu)));
  }
  return menu;
}

Result<std::shared_ptr<MenuObject>> MenuEngine::set_application_menu(
    std::shared_ptr<MenuObject> menu) {
  std::shared_ptr<MenuObject> previous;
  TRY(run_on_main([&] {
    // Each lock is held only for its own read or write. The old menu is not taken off screen
    // first: the new one replaces it in one step, so that a layer that shows the menu inside
    // its windows does not shrink them and grow them again.
    {
      std::lock_guard lock(m_slot_mutex);
      previous = std::move(m_application_menu);
      m_application_menu.reset();
    }
    {
      std::lock_guard lock(m_store_mutex);
      if (previous)
        m_store.erase(previous->id());
      m_store[menu->id()] = menu;
    }
    {
      std::lock_guard lock(m_slot_mutex);
      m_application_menu = menu;
    }
    render();
  }));
  return previous;
}

std::shared_ptr<MenuObject> MenuEngine::application_menu() const {
  std::lock_guard lock(m_slot_mutex);
  return m_application_menu;
}

Result<std::shared_ptr<MenuObject>> MenuEngine::set_window_menu(const std::string& window_label,
                                                                std::shared_ptr<MenuObject> menu) {
  std::lock_guard lock(m_store_mutex);
  std::shared_ptr<MenuObject> previous;
  if (auto it = m_window_menus.find(window_label); it != m_window_menus.end())
    previous = it->second;
  if (previous)
    m_store.erase(previous->id());
  m_store[menu->id()] = menu;
  m_window_menus[window_label] = std::move(menu);
  return previous;
}

bool MenuEngine::stored(const std::string& id) const {
  std::lock_guard lock(m_store_mutex);
  return m_store.contains(id);
}

Result<bool> MenuEngine::in_application_menu(const MenuObject& submenu) const {
  auto bar = application_menu();
  if (!bar)
    return false;
  TRY_ASSIGN(children, bar->items());
  return std::any_of(children.begin(), children.end(),
                     [&](const auto& child) { return child.get() == &submenu; });
}

Result<void> MenuEngine::set_system_menu(platform::SystemMenu which, const MenuObject& submenu) {
  TRY(in_application_menu(submenu));
  return run_on_main([&] {
    m_system_menus[static_cast<std::size_t>(which)] = submenu.key();
    for (const auto& [window, bar] : m_bars)
      bar->set_system_menu(which, submenu.key());
  });
}

void MenuEngine::register_system_menus(platform::PlatformMenuBar& bar) const {
  for (auto which : {platform::SystemMenu::Window, platform::SystemMenu::Help})
    if (const auto& key = m_system_menus[static_cast<std::size_t>(which)])
      bar.set_system_menu(which, *key);
}

Result<void> MenuEngine::popup(const MenuObject& menu, platform::PlatformWindow& window,
                               std::optional<platform::PointF> at, std::function<void()> closed) {
  if (!is_container(menu.kind()))
    return make_error(kUnexpectedMenuKind);
  return run_on_main([&] {
    if (!m_context_menu)
      m_context_menu = m_platform.create_context_menu(*this);
    m_context_menu->show(window, menu.describe_menu(), at, std::move(closed));
  });
}

void MenuEngine::add_window(platform::PlatformWindow& window) {
  // Once detached, the engine makes no more platform objects: they must go before the platform.
  if (!m_liveness->alive())
    return;
  auto bar = m_platform.create_menu_bar(window, *this);
  register_system_menus(*bar);
  // A description on its way reaches the new bar with the others.
  if (!m_render_pending)
    if (auto menu = application_menu())
      bar->set_menu(menu->describe_menu());
  m_bars[window.id()] = std::move(bar);
}

void MenuEngine::remove_window(platform::WindowId window) {
  m_bars.erase(window);
}

void MenuEngine::add_listener(std::function<void(const std::string& id)> listener) {
  m_listeners.push_back(std::move(listener));
}

void MenuEngine::add_window_listener(std::string window_label,
                                     std::function<void(const std::string& id)> listener) {
  m_window_listeners.emplace_back(std::move(window_label), std::move(listener));
}

void MenuEngine::changed(const MenuObject& object, MenuObject::Change change) {
  if (!m_platform.is_main_thread() || !m_shown.contains(object.key()))
    return;
  if (change == MenuObject::Change::Fields) {
    // In place, so that a menu the user holds open stays open while a page updates its entries.
    // A description of the whole bar on its way carries the change already.
    if (!m_render_pending) {
      const auto entry = object.describe_fields();
      for (const auto& [window, bar] : m_bars)
        bar->update_entry(entry);
    }
    return;
  }
  if (m_render_pending)
    return;
  m_render_pending = true;
  // Many changes in one task (a page appending a hundred items) give one description.
  // Bound to the engine's liveness alone, which ends when it is detached or destroyed.
  m_platform.queue()->post_for(m_liveness, [this](bool alive) {
    if (alive)
      render();
  });
}

void MenuEngine::render() {
  m_render_pending = false;
  m_shown.clear();
  auto menu = application_menu();
  if (!menu) {
    for (const auto& [window, bar] : m_bars)
      bar->set_menu(std::nullopt);
    return;
  }
  auto model = menu->describe_menu();
  m_shown.insert(model.key);
  std::vector<const platform::MenuEntry*> pending;
  for (const auto& entry : model.entries)
    pending.push_back(&entry);
  while (!pending.empty()) {
    const auto* entry = pending.back();
    pending.pop_back();
    m_shown.insert(entry->key);
    for (const auto& child : entry->children)
      pending.push_back(&child);
  }
  for (const auto& [window, bar] : m_bars)
    bar->set_menu(model);
}

void MenuEngine::on_menu_activated(MenuEntryKey key) {
  // Heard only between attach() and detach(), as the application is put together and taken apart.
  if (!m_attached)
    return;
  std::shared_ptr<MenuObject> object;
  {
    std::lock_guard lock(m_objects_mutex);
    if (auto it = m_objects.find(key); it != m_objects.end())
      object = it->second.lock();
  }
  if (!object || !platform::is_reported(object->kind()))
    return;
  // A check item toggles before anyone hears of it, so a handler reads the new state.
  if (object->kind() == MenuKind::Check) {
    object->m_checked = !object->m_checked;
    changed(*object, MenuObject::Change::Fields);
  }
  const std::string id = object->id();
  for (const auto& listener : m_listeners)
    listener(id);
  for (const auto& [label, listener] : m_window_listeners)
    if (!m_window_alive || m_window_alive(label))
      listener(id);
  if (m_sink)
    m_sink(id);
}

}  // namespace cadenzo::shell
