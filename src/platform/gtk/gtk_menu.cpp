#include "platform/gtk/gtk_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::platform::gtk {

namespace {

constexpr int kIconSize = 16;

GdkPixbuf* pixbuf_from(const MenuImage& image, int height) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t{4} * image.width * image.height)
    return nullptr;
  GdkPixbuf* full = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                   static_cast<int>(image.height));
  if (!full)
    return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(full);
  guchar* pixels = gdk_pixbuf_get_pixels(full);
  for (std::uint32_t row = 0; row < image.height; ++row)
    std::memcpy(pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                image.rgba.data() + std::size_t{4} * image.width * row,
                std::size_t{4} * image.width);
  if (height <= 0 || static_cast<std::uint32_t>(height) == image.height)
    return full;
  // Scaled to the height asked for, the width in proportion.
  const int width = std::max(
      1, static_cast<int>(image.width * static_cast<std::uint64_t>(height) / image.height));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

GtkWidget* icon_widget(const MenuIcon& icon) {
  if (icon.image) {
    if (GdkPixbuf* pixbuf = pixbuf_from(*icon.image, kIconSize)) {
      GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
      g_object_unref(pixbuf);
      return image;
    }
    return nullptr;
  }
  return gtk_image_new_from_icon_name(icon_name_for_system_image(icon.system_name.c_str()),
                                      GTK_ICON_SIZE_MENU);
}

// The item's label, with an icon before it when the entry has one; the label shows the item's
// accelerator. Without an icon the label is the item's only child, as GTK makes it, so that
// gtk_menu_item_get_label() reads it.
void set_label(GtkWidget* item, const MenuEntry& entry) {
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(item)))
    gtk_widget_destroy(old);
  GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* child = label;
  if (entry.icon) {
    child = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (GtkWidget* image = icon_widget(*entry.icon))
      gtk_container_add(GTK_CONTAINER(child), image);
    gtk_box_pack_end(GTK_BOX(child), label, TRUE, TRUE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), child);
  gtk_widget_show_all(child);
}

void on_entry_activate(GtkMenuItem*, gpointer data) {
  const auto* entry = static_cast<const MenuItemWidget*>(data);
  entry->owner->chosen(*entry);
}

void on_entry_destroy(GtkWidget*, gpointer data) {
  // The menu object lets go of the record: nothing uses it after this.
  auto* entry = static_cast<MenuItemWidget*>(data);
  entry->owner->remove(*entry);
}

// Shows the entry's text, icon, state and accelerator on its widget: when it is built, and again
// for each change, in place.
void apply_fields(MenuItemWidget& data, const MenuEntry& entry) {
  GtkWidget* item = data.item;
  set_label(item, entry);
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    // Setting the state activates the item; that is not the user's choice.
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_entry_activate), &data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_entry_activate), &data);
  }
  gtk_widget_set_sensitive(item, entry.enabled && !data.empty);
  if (!data.accelerators)
    return;
  const GtkAccelerator wanted = entry.kind == MenuKind::Predefined
                                    ? linux_predefined(entry.action, entry.accelerator).accelerator
                                : entry.accelerator ? to_gtk_accelerator(*entry.accelerator)
                                                    : GtkAccelerator{};
  if (wanted == data.shown)
    return;
  if (data.shown.keyval != 0)
    gtk_widget_remove_accelerator(item, data.accelerators, data.shown.keyval, data.shown.modifiers);
  if (wanted.keyval != 0)
    gtk_widget_add_accelerator(item, "activate", data.accelerators, wanted.keyval, wanted.modifiers,
                               GTK_ACCEL_VISIBLE);
  data.shown = wanted;
}

// A separator shows only between two entries: never first, never last, never after another.
void tidy_separators(GtkWidget* shell) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  bool after_entry = false;
  GtkWidget* held = nullptr;
  for (GList* child = children; child; child = child->next) {
    auto* widget = static_cast<GtkWidget*>(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      gtk_widget_hide(widget);
      if (after_entry)
        held = widget;
      after_entry = false;
      continue;
    }
    if (held)
      gtk_widget_show(held);
    held = nullptr;
    after_entry = true;
  }
  g_list_free(children);
}

bool shows_anything(GtkWidget* shell) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  bool any = false;
  for (GList* child = children; child && !any; child = child->next)
    any = gtk_widget_get_visible(static_cast<GtkWidget*>(child->data));
  g_list_free(children);
  return any;
}

WebKitWebView* web_view_in(GtkWidget* toplevel, GtkWidget* content) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (focus && WEBKIT_IS_WEB_VIEW(focus))
    return WEBKIT_WEB_VIEW(focus);
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  for (GList* child = children; child && !found; child = child->next)
    if (WEBKIT_IS_WEB_VIEW(child->data))
      found = WEBKIT_WEB_VIEW(child->data);
  g_list_free(children);
  return found;
}

// `notice`: a line the panel adds under the comments (web content without its sandbox), or null.
void show_about(GtkWidget* parent, const std::shared_ptr<const AboutMetadata>& about,
                const std::optional<std::string>& notice) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* panel = GTK_ABOUT_DIALOG(dialog);
  const char* fallback = g_get_application_name();
  std::string name = about && about->name ? *about->name : (fallback ? fallback : "");
  gtk_about_dialog_set_program_name(panel, name.c_str());
  if (about) {
    // The application version, with the short version after it as the macOS panel shows both.
    std::string version = about->version.value_or("");
    if (about->short_version)
      version =
          version.empty() ? *about->short_version : version + " (" + *about->short_version + ")";
    if (!version.empty())
      gtk_about_dialog_set_version(panel, version.c_str());
    if (about->copyright)
      gtk_about_dialog_set_copyright(panel, about->copyright->c_str());
    if (about->icon)
      if (GdkPixbuf* logo = pixbuf_from(*about->icon, 0)) {
        gtk_about_dialog_set_logo(panel, logo);
        g_object_unref(logo);
      }
  }
  std::string comments = about && about->credits ? *about->credits : "";
  if (notice)
    comments += (comments.empty() ? "" : "\n\n") + *notice;
  if (!comments.empty())
    gtk_about_dialog_set_comments(panel, comments.c_str());
  if (parent)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

WindowMenuBar::~WindowMenuBar() {
  if (accelerators)
    g_object_unref(accelerators);
}

int WindowMenuBar::height() const {
  if (!bar)
    return 0;
  const int allocated = gtk_widget_get_allocated_height(bar);
  if (gtk_widget_get_mapped(bar) && allocated > 1)
    return allocated;
  return installed_height;
}

const char* icon_name_for_system_image(const char* name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"Add", "list-add"},
      {"Remove", "list-remove"},
      {"Advanced", "preferences-other"},
      {"Bluetooth", "bluetooth"},
      {"Bookmarks", "user-bookmarks"},
      {"Caution", "dialog-warning"},
      {"ColorPanel", "preferences-color"},
      {"Computer", "computer"},
      {"EnterFullScreen", "view-fullscreen"},
      {"ExitFullScreen", "view-restore"},
      {"Everyone", "system-users"},
      {"Folder", "folder"},
      {"FolderSmart", "folder-saved-search"},
      {"FontPanel", "preferences-desktop-font"},
      {"GoLeft", "go-previous"},
      {"GoRight", "go-next"},
      {"Home", "go-home"},
      {"Info", "dialog-information"},
      {"InvalidDataFreestanding", "dialog-error"},
      {"ListView", "view-list"},
      {"IconView", "view-grid"},
      {"LockLocked", "changes-prevent"},
      {"LockUnlocked", "changes-allow"},
      {"MultipleDocuments", "edit-copy"},
      {"Network", "network-workgroup"},
      {"PreferencesGeneral", "preferences-system"},
      {"QuickLook", "edit-find"},
      {"Refresh", "view-refresh"},
      {"RefreshFreestanding", "view-refresh"},
      {"Share", "emblem-shared"},
      {"StatusAvailable", "user-available"},
      {"StatusNone", "user-offline"},
      {"StatusPartiallyAvailable", "user-away"},
      {"StatusUnavailable", "user-busy"},
      {"StopProgress", "process-stop"},
      {"StopProgressFreestanding", "process-stop"},
      {"TrashEmpty", "user-trash"},
      {"TrashFull", "user-trash-full"},
      {"User", "avatar-default"},
      {"UserAccounts", "system-users"},
      {"UserGroup", "system-users"},
      {"UserGuest", "avatar-default"},
  };
  for (const auto& [system, icon] : kNames)
    if (std::strcmp(system, name) == 0)
      return icon;
  return "image-x-generic";
}

namespace {

// Carries out a predefined entry chosen in the window `window_id` (which may be gone).
void perform(GtkPlatform& platform, WindowId window_id, PredefinedAction action,
             const std::shared_ptr<const AboutMetadata>& about) {
  using A = PredefinedAction;
  GtkPlatformWindow* window = nullptr;
  for (auto* candidate : platform.windows())
    if (candidate->id() == window_id && candidate->open())
      window = candidate;
  if (action == A::Quit) {
    if (auto* delegate = platform.delegate())
      delegate->on_terminate_requested();
    return;
  }
  if (action == A::About)
    return show_about(window ? window->widget() : nullptr, about, platform.sandbox_notice());
  if (action == A::BringAllToFront) {
    for (auto* each : platform.windows())
      if (each->open())
        gtk_window_present(GTK_WINDOW(each->widget()));
    return;
  }
  if (!window)
    return;
  GtkWindow* w = GTK_WINDOW(window->widget());
  GdkWindow* gdk_window = gtk_widget_get_window(window->widget());
  const GdkWindowState state = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  auto edit = [&](const char* command) {
    if (WebKitWebView* view = web_view_in(window->widget(), window->content()))
      webkit_web_view_execute_editing_command(view, command);
  };
  switch (action) {
    case A::Copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case A::Cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case A::Paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case A::SelectAll:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case A::Undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case A::Redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case A::Minimize:
      return gtk_window_iconify(w);
    case A::Maximize:
      if (state & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(w);
      else
        gtk_window_maximize(w);
      return;
    case A::Fullscreen:
      if (state & GDK_WINDOW_STATE_FULLSCREEN)
        gtk_window_unfullscreen(w);
      else
        gtk_window_fullscreen(w);
      return;
    case A::Hide:
      // Minimised, every window of the application as macOS hides them all: a hidden GTK window
      // leaves the taskbar and nothing would bring it back.
      for (auto* each : platform.windows())
        if (each->open())
          gtk_window_iconify(GTK_WINDOW(each->widget()));
      return;
    case A::CloseWindow:
      // The same road as the window's close button: a request the application may veto.
      return window->report_close_requested();
    default:
      // Hide Others, Show All and Services are not drawn on Linux; Separator does nothing.
      return;
  }
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------------

GtkMenuEntries::GtkMenuEntries(GtkPlatform& platform, MenuDelegate& delegate)
    : m_platform(platform), m_delegate(delegate) {}

GtkMenuEntries::~GtkMenuEntries() {
  m_liveness->end();
  // The widgets still alive no longer reach this object.
  for (auto& [key, item] : m_items)
    g_signal_handlers_disconnect_by_data(item->item, item.get());
}

bool GtkMenuEntries::post(TaskQueue::Task task) {
  return m_platform.queue()->post_while_alive(m_liveness, std::move(task));
}

// The widget of one entry, or null for an entry not drawn on Linux. Submenus are built by
// recursion, which the menu engine's nesting bound keeps shallow.
GtkWidget* GtkMenuEntries::build_entry(const MenuEntry& entry, GtkAccelGroup* accelerators,
                                       WindowId window) {
  if (entry.kind == MenuKind::Predefined) {
    if (!linux_predefined(entry.action, std::nullopt).drawn)
      return nullptr;
    if (entry.action == PredefinedAction::Separator)
      return gtk_separator_menu_item_new();
  }
  GtkWidget* item = carries<&MenuKindTraits::checked>(entry.kind) ? gtk_check_menu_item_new()
                                                                  : gtk_menu_item_new();
  std::unique_ptr<MenuItemWidget> record(new MenuItemWidget{item,
                                                            this,
                                                            window,
                                                            entry.key,
                                                            entry.kind,
                                                            entry.action,
                                                            entry.about,
                                                            accelerators,
                                                            {},
                                                            false});
  MenuItemWidget* data = record.get();
  if (is_container(entry.kind)) {
    GtkWidget* submenu = build_menu(entry.children, accelerators, window);
    data->empty = !shows_anything(submenu);
    if (data->empty)
      gtk_widget_destroy(submenu);
    else
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  } else {
    g_signal_connect(item, "activate", G_CALLBACK(on_entry_activate), data);
  }
  apply_fields(*data, entry);
  g_signal_connect(item, "destroy", G_CALLBACK(on_entry_destroy), data);
  add(std::move(record));
  gtk_widget_show(item);
  return item;
}

void GtkMenuEntries::append(GtkWidget* shell, const std::vector<MenuEntry>& entries,
                            GtkAccelGroup* accelerators, WindowId window) {
  for (const auto& entry : entries)
    if (GtkWidget* item = build_entry(entry, accelerators, window))
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  tidy_separators(shell);
}

GtkWidget* GtkMenuEntries::build_menu(const std::vector<MenuEntry>& entries,
                                      GtkAccelGroup* accelerators, WindowId window) {
  GtkWidget* menu = gtk_menu_new();
  if (accelerators)
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  append(menu, entries, accelerators, window);
  return menu;
}

void GtkMenuEntries::update(const MenuEntry& entry) {
  auto [first, last] = m_items.equal_range(entry.key);
  for (auto it = first; it != last; ++it)
    apply_fields(*it->second, entry);
}

void GtkMenuEntries::add(std::unique_ptr<MenuItemWidget> item) {
  if (item->accelerators && item->kind == MenuKind::Predefined &&
      (item->action == PredefinedAction::Quit || item->action == PredefinedAction::CloseWindow))
    m_application_shortcut_items.insert(item.get());
  const MenuEntryKey key = item->key;
  m_items.emplace(key, std::move(item));
}

void GtkMenuEntries::remove(const MenuItemWidget& item) {
  m_application_shortcut_items.erase(&item);
  auto [first, last] = m_items.equal_range(item.key);
  for (auto it = first; it != last; ++it)
    if (it->second.get() == &item) {
      m_items.erase(it);
      break;
    }
}

GtkWidget* GtkMenuEntries::application_shortcut(const GtkAccelGroup* accelerators,
                                                const GdkEventKey& event) const {
  if (!accelerators)
    return nullptr;
  for (const MenuItemWidget* item : m_application_shortcut_items)
    if (item->accelerators == accelerators && gtk_widget_is_sensitive(item->item) &&
        accelerator_matches(item->shown, event))
      return item->item;
  return nullptr;
}

void GtkMenuEntries::chosen(const MenuItemWidget& item) {
  // Carried out from the loop: the menu that was clicked may be rebuilt by what follows.
  post([this, window = item.window, key = item.key, kind = item.kind, action = item.action,
        about = item.about] {
    if (is_reported(kind))
      m_delegate.on_menu_activated(key);
    else
      perform(m_platform, window, action, about);
  });
}

// ---- Menu bar -----------------------------------------------------------------------------------

GtkPlatformMenuBar::GtkPlatformMenuBar(GtkPlatform& platform, GtkPlatformWindow& window,
                                       MenuDelegate& delegate)
    : m_window(&window), m_entries(platform, delegate) {
  if (auto* previous = window.menu_bar().owner)
    previous->leave_window();
  window.menu_bar().owner = this;
}

GtkPlatformMenuBar::~GtkPlatformMenuBar() {
  if (!m_window)
    return;
  // The bar leaves the window, which keeps its size: the window or the application is going.
  WindowMenuBar& shown = m_window->menu_bar();
  shown.owner = nullptr;
  if (!m_window->open())
    return;
  if (auto* bar = std::exchange(shown.bar, nullptr))
    gtk_widget_destroy(bar);
  if (auto* accelerators = std::exchange(shown.accelerators, nullptr)) {
    gtk_window_remove_accel_group(GTK_WINDOW(m_window->widget()), accelerators);
    g_object_unref(accelerators);
  }
  shown.installed_height = 0;
}

void GtkPlatformMenuBar::leave_window() {
  if (m_window && m_window->menu_bar().owner == this)
    m_window->menu_bar().owner = nullptr;
  m_window = nullptr;
}

void GtkPlatformMenuBar::set_menu(std::optional<MenuModel> menu) {
  if (!m_window)
    return;
  m_menu = std::move(menu);
  // A window still waiting for its first show gets the bar then.
  if (m_window->open() && !m_window->first_show_pending())
    install();
}

void GtkPlatformMenuBar::update_entry(const MenuEntry& entry) {
  m_entries.update(entry);
}

void GtkPlatformMenuBar::set_system_menu(SystemMenu menu, std::optional<MenuEntryKey> submenu) {
  m_system_menus[static_cast<std::size_t>(menu)] = submenu;
}

GtkWidget* GtkPlatformMenuBar::application_shortcut(const GdkEventKey& event) const {
  if (!m_window)
    return nullptr;
  return m_entries.application_shortcut(m_window->menu_bar().accelerators, event);
}

void GtkPlatformMenuBar::install() {
  if (!m_window || !m_window->open())
    return;
  GtkWidget* toplevel = m_window->widget();
  GtkWindow* w = GTK_WINDOW(toplevel);
  WindowMenuBar& shown = m_window->menu_bar();
  const int before = shown.installed_height;
  if (auto* old = std::exchange(shown.bar, nullptr))
    gtk_widget_destroy(old);
  if (auto* old = std::exchange(shown.accelerators, nullptr)) {
    gtk_window_remove_accel_group(w, old);
    g_object_unref(old);
  }
  int after = 0;
  if (m_menu) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(w, accelerators);
    shown.accelerators = accelerators;
    GtkWidget* bar = gtk_menu_bar_new();
    m_entries.append(bar, m_menu->entries, accelerators, m_window->id());
    gtk_box_pack_start(GTK_BOX(m_window->content()), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_window->content()), bar, 0);
    gtk_widget_show(bar);
    shown.bar = bar;
    gtk_widget_get_preferred_height(bar, nullptr, &after);
  }
  shown.installed_height = after;
  if (after == before)
    return;
  // The bar adds to the window's height; the web views keep theirs.
  if (gtk_widget_get_mapped(toplevel)) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_resize(w, width, std::max(1, height - before + after));
  } else {
    int width = 0, height = 0;
    gtk_window_get_default_size(w, &width, &height);
    if (height > 0)
      gtk_window_set_default_size(w, width, std::max(1, height - before + after));
  }
}

// ---- Context menu -------------------------------------------------------------------------------

GtkPlatformContextMenu::GtkPlatformContextMenu(GtkPlatform& platform, MenuDelegate& delegate)
    : m_entries(platform, delegate) {}

GtkPlatformContextMenu::~GtkPlatformContextMenu() {
  while (!m_popups.empty())
    end_popup(m_popups.back()->id, false);
}

void GtkPlatformContextMenu::show(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
                                  std::function<void()> closed) {
  // One context menu at a time, as the system has it: the one still open closes first.
  while (!m_popups.empty())
    end_popup(m_popups.back()->id, true);
  auto& gtk_window = static_cast<GtkPlatformWindow&>(window);
  if (!gtk_window.open() || !gtk_widget_get_window(gtk_window.widget())) {
    m_entries.post(std::move(closed));
    return;
  }
  GtkWidget* menu_widget = m_entries.build_menu(menu.entries, nullptr, gtk_window.id());
  g_object_ref_sink(menu_widget);
  if (!shows_anything(menu_widget)) {
    gtk_widget_destroy(menu_widget);
    g_object_unref(menu_widget);
    m_entries.post(std::move(closed));
    return;
  }
  gtk_menu_attach_to_widget(GTK_MENU(menu_widget), gtk_window.widget(), nullptr);
  const std::uint64_t id = m_next_popup++;
  auto* popup =
      m_popups.emplace_back(new OpenPopup{this, id, menu_widget, std::move(closed)}).get();
  // The chosen entry is activated after the menu deactivates, so the menu goes a turn later.
  g_signal_connect(menu_widget, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     auto* open = static_cast<OpenPopup*>(data);
                     open->owner->m_entries.post(
                         [owner = open->owner, id = open->id] { owner->end_popup(id, true); });
                   }),
                   popup);
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_window.widget());
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Points in the content area, below the menu bar.
    rect.x = static_cast<int>(at->x);
    rect.y = static_cast<int>(at->y) + gtk_window.menu_bar().height();
  } else {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu_widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  // GTK shows no menu when another program holds the pointer or keyboard grab, and says nothing:
  // no "deactivate" follows. The menu has closed as far as anyone waiting for it is concerned.
  if (!gtk_widget_get_visible(gtk_widget_get_toplevel(menu_widget)))
    m_entries.post([this, id] { end_popup(id, true); });
}

void GtkPlatformContextMenu::end_popup(std::uint64_t id, bool report) {
  auto it = std::find_if(m_popups.begin(), m_popups.end(),
                         [&](const auto& open) { return open->id == id; });
  if (it == m_popups.end())
    return;
  std::unique_ptr<OpenPopup> ending = std::move(*it);
  m_popups.erase(it);
  g_signal_handlers_disconnect_by_data(ending->menu, ending.get());
  if (gtk_widget_get_visible(ending->menu))
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(ending->menu));
  gtk_menu_detach(GTK_MENU(ending->menu));
  gtk_widget_destroy(ending->menu);
  g_object_unref(ending->menu);
  if (report && ending->closed)
    m_entries.post(std::move(ending->closed));
}

}  // namespace cadenzo::platform::gtk
