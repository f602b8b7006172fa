#include "platform/headless/headless_menu.hpp"

#include <algorithm>

#include "platform/headless/headless_platform.hpp"

namespace cadenzo::platform::headless {

const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& roots, MenuEntryKey key) {
  std::vector<const std::vector<MenuEntry>*> pending{&roots};
  while (!pending.empty()) {
    const auto* entries = pending.back();
    pending.pop_back();
    for (const auto& entry : *entries) {
      if (entry.key == key)
        return &entry;
      if (!entry.children.empty())
        pending.push_back(&entry.children);
    }
  }
  return nullptr;
}

// ---- Menu bar -----------------------------------------------------------------------------------

HeadlessMenuBar::HeadlessMenuBar(HeadlessPlatform& platform, WindowId window,
                                 MenuDelegate& delegate)
    : m_platform(platform), m_window(window), m_delegate(delegate) {
  m_platform.add(*this);
}

HeadlessMenuBar::~HeadlessMenuBar() {
  m_platform.remove(*this);
}

void HeadlessMenuBar::replace() {
  m_replaced = true;
  m_menu.reset();
}

void HeadlessMenuBar::set_menu(std::optional<MenuModel> menu) {
  if (m_replaced)
    return;
  m_menu = std::move(menu);
  ++m_platform.menu_log().bar_renders;
}

void HeadlessMenuBar::update_entry(const MenuEntry& entry) {
  if (!m_menu)
    return;
  // Every instance of the entry, wherever it sits in the bar.
  std::vector<std::vector<MenuEntry>*> pending{&m_menu->entries};
  while (!pending.empty()) {
    auto* entries = pending.back();
    pending.pop_back();
    for (auto& shown : *entries) {
      if (shown.key == entry.key) {
        auto children = std::move(shown.children);
        shown = entry;
        shown.children = std::move(children);
        ++m_platform.menu_log().entry_updates;
      }
      if (!shown.children.empty())
        pending.push_back(&shown.children);
    }
  }
}

void HeadlessMenuBar::set_system_menu(SystemMenu menu, std::optional<MenuEntryKey> submenu) {
  m_system_menus[static_cast<std::size_t>(menu)] = submenu;
}

std::optional<MenuEntryKey> HeadlessMenuBar::system_menu(SystemMenu menu) const {
  const auto& key = m_system_menus[static_cast<std::size_t>(menu)];
  if (!key || !m_menu || !find_menu_entry(m_menu->entries, *key))
    return std::nullopt;
  return key;
}

// ---- Context menu -------------------------------------------------------------------------------

HeadlessContextMenu::HeadlessContextMenu(HeadlessPlatform& platform, MenuDelegate& delegate)
    : m_platform(platform), m_delegate(delegate) {
  m_platform.add(*this);
}

HeadlessContextMenu::~HeadlessContextMenu() {
  m_liveness->end();
  m_platform.remove(*this);
}

void HeadlessContextMenu::show(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
                               std::function<void()> closed) {
  m_platform.menu_log().popups.push_back({window.id(), menu, at});
  m_last_shown = std::move(menu);
  // A headless context menu closes as soon as it opens.
  m_platform.queue()->post_while_alive(m_liveness, std::move(closed));
}

// ---- The platform's part ------------------------------------------------------------------------

std::unique_ptr<PlatformMenuBar> HeadlessPlatform::create_menu_bar(PlatformWindow& window,
                                                                   MenuDelegate& delegate) {
  for (auto* bar : m_menu_bars)
    if (bar->window() == window.id())
      bar->replace();
  return std::make_unique<HeadlessMenuBar>(*this, window.id(), delegate);
}

std::unique_ptr<PlatformContextMenu> HeadlessPlatform::create_context_menu(MenuDelegate& delegate) {
  return std::make_unique<HeadlessContextMenu>(*this, delegate);
}

void HeadlessPlatform::add(HeadlessMenuBar& bar) {
  m_menu_bars.push_back(&bar);
}
void HeadlessPlatform::remove(HeadlessMenuBar& bar) {
  std::erase(m_menu_bars, &bar);
}
void HeadlessPlatform::add(HeadlessContextMenu& menu) {
  m_context_menus.push_back(&menu);
}
void HeadlessPlatform::remove(HeadlessContextMenu& menu) {
  std::erase(m_context_menus, &menu);
}

const HeadlessMenuBar* HeadlessPlatform::shown_menu_bar() const {
  // The bar of the key window, as the system's one menu bar shows it; the first window's while
  // none has the focus.
  const HeadlessMenuBar* shown = nullptr;
  for (const auto* bar : m_menu_bars) {
    auto* window = open_window(bar->window());
    if (!window || !bar->menu())
      continue;
    if (!shown || window->model().focused)
      shown = bar;
    if (window->model().focused)
      break;
  }
  return shown;
}

const std::optional<MenuModel>& HeadlessPlatform::application_menu() const {
  static const std::optional<MenuModel> none;
  const auto* bar = shown_menu_bar();
  return bar ? bar->menu() : none;
}

std::optional<MenuEntryKey> HeadlessPlatform::system_menu(SystemMenu menu) const {
  const auto* bar = shown_menu_bar();
  return bar ? bar->system_menu(menu) : std::nullopt;
}

void HeadlessPlatform::choose_menu_entry(MenuEntryKey key) {
  post([this, key] {
    // A copy: what the entry causes may replace the menu it came from.
    std::optional<MenuEntry> chosen;
    MenuDelegate* delegate = nullptr;
    if (const auto* bar = shown_menu_bar())
      if (const auto* entry = find_menu_entry(bar->menu()->entries, key)) {
        chosen = *entry;
        delegate = &bar->delegate();
      }
    for (auto it = m_context_menus.rbegin(); !chosen && it != m_context_menus.rend(); ++it)
      if (const auto& shown = (*it)->last_shown())
        if (const auto* entry = find_menu_entry(shown->entries, key)) {
          chosen = *entry;
          delegate = &(*it)->delegate();
        }
    if (!chosen || !chosen->enabled || is_container(chosen->kind))
      return;
    if (!is_reported(chosen->kind))
      return perform(*chosen);
    delegate->on_menu_activated(key);
  });
}

void HeadlessPlatform::perform(const MenuEntry& entry) {
  if (entry.action == PredefinedAction::Separator || entry.action == PredefinedAction::Services)
    return;
  m_performed.push_back(entry.action);
  // The focused window, as the key window receives the standard actions on macOS.
  HeadlessPlatformWindow* key_window = nullptr;
  for (const auto& [id, window] : m_windows)
    if (window->open() && window->model().focused)
      key_window = window;
  switch (entry.action) {
    case PredefinedAction::About:
      m_about_panels.push_back(entry.about);
      break;
    case PredefinedAction::Quit:
      if (m_delegate)
        m_delegate->on_terminate_requested();
      break;
    case PredefinedAction::CloseWindow:
      if (key_window)
        key_window->report([](PlatformWindowDelegate& delegate) { delegate.on_close_requested(); });
      break;
    case PredefinedAction::Minimize:
      if (key_window)
        key_window->model().minimized = true;
      break;
    case PredefinedAction::Maximize:
      if (key_window)
        key_window->model().maximized = !key_window->model().maximized;
      break;
    case PredefinedAction::Fullscreen:
      if (key_window)
        key_window->model().fullscreen = !key_window->model().fullscreen;
      break;
    default:
      // The editing actions go to the focused web view's engine, which a headless web view has
      // not: recording them is all there is to do.
      break;
  }
}

}  // namespace cadenzo::platform::headless
