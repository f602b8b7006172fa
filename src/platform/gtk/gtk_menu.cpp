#include "platform/gtk/gtk_menu.hpp"

#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::platform::gtk {

namespace {

constexpr const char* kMenuBarKey = "cadenzo-menu-bar";
constexpr const char* kMenuBarHeightKey = "cadenzo-menu-bar-height";
constexpr const char* kAccelGroupKey = "cadenzo-accel-group";
constexpr int kIconSize = 16;

// What an entry's widget needs when it is chosen.
struct EntryData {
  GtkPlatform* platform;
  WindowId window;
  MenuEntryKey key;
  MenuEntryKind kind;
  PredefinedAction action;
  std::shared_ptr<const AboutMetadata> about;
};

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

// A menu item whose label may carry an icon before it; the label shows the item's accelerator.
GtkWidget* labelled_item(const MenuEntry& entry) {
  if (!entry.icon)
    return gtk_menu_item_new_with_label(entry.text.c_str());
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (GtkWidget* image = icon_widget(*entry.icon))
    gtk_container_add(GTK_CONTAINER(box), image);
  GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

void on_entry_activate(GtkMenuItem*, gpointer data) {
  const auto* entry = static_cast<const EntryData*>(data);
  entry->platform->menu_entry_chosen(entry->window, entry->key, entry->kind, entry->action,
                                     entry->about);
}

GtkWidget* build_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                      GtkPlatform& platform, WindowId window);

GtkWidget* build_entry(const MenuEntry& entry, GtkAccelGroup* accelerators, GtkPlatform& platform,
                       WindowId window) {
  GtkWidget* item = nullptr;
  if (entry.kind == MenuEntryKind::Predefined && entry.action == PredefinedAction::Separator)
    return gtk_separator_menu_item_new();
  if (entry.kind == MenuEntryKind::Check) {
    item = gtk_check_menu_item_new_with_label(entry.text.c_str());
    // Set before the handler is connected: setting the state emits "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
  } else {
    item = labelled_item(entry);
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  if (entry.kind == MenuEntryKind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                              build_menu(entry.children, accelerators, platform, window));
    return item;
  }
  if (entry.kind == MenuEntryKind::Predefined && entry.action == PredefinedAction::Services) {
    // Linux has no Services; the entry keeps its place with an empty submenu.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_new());
    return item;
  }
  if (entry.accelerator && accelerators) {
    const auto shortcut = to_gtk_accelerator(*entry.accelerator);
    if (shortcut.keyval != 0)
      gtk_widget_add_accelerator(item, "activate", accelerators, shortcut.keyval,
                                 shortcut.modifiers, GTK_ACCEL_VISIBLE);
  }
  auto* data = new EntryData{&platform, window, entry.key, entry.kind, entry.action, entry.about};
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_entry_activate), data,
      [](gpointer d, GClosure*) { delete static_cast<EntryData*>(d); }, GConnectFlags{});
  return item;
}

GtkWidget* build_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                      GtkPlatform& platform, WindowId window) {
  GtkWidget* menu = gtk_menu_new();
  if (accelerators)
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto& entry : entries)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(entry, accelerators, platform, window));
  return menu;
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

void show_about(GtkWidget* parent, const std::shared_ptr<const AboutMetadata>& about) {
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
    if (about->credits)
      gtk_about_dialog_set_comments(panel, about->credits->c_str());
    if (about->icon)
      if (GdkPixbuf* logo = pixbuf_from(*about->icon, 0)) {
        gtk_about_dialog_set_logo(panel, logo);
        g_object_unref(logo);
      }
  }
  if (parent)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

int menu_bar_height(GtkWidget* toplevel) {
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(toplevel), kMenuBarKey));
  if (!bar)
    return 0;
  const int allocated = gtk_widget_get_allocated_height(bar);
  if (gtk_widget_get_mapped(bar) && allocated > 1)
    return allocated;
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(toplevel), kMenuBarHeightKey));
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

// ---- GtkPlatform's menus ----------------------------------------------------------------------

void GtkPlatform::set_application_menu(std::optional<MenuModel> menu) {
  m_application_menu = std::move(menu);
  for (auto* window : m_windows)
    if (window->open())
      install_menu_bar(*window);
}

void GtkPlatform::install_menu_bar(GtkPlatformWindow& window) {
  GtkWidget* toplevel = window.widget();
  GtkWindow* w = GTK_WINDOW(toplevel);
  const int before = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(toplevel), kMenuBarHeightKey));
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(toplevel), kMenuBarKey))) {
    g_object_set_data(G_OBJECT(toplevel), kMenuBarKey, nullptr);
    gtk_widget_destroy(old);
  }
  if (auto* old =
          static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(toplevel), kAccelGroupKey))) {
    gtk_window_remove_accel_group(w, old);
    g_object_set_data(G_OBJECT(toplevel), kAccelGroupKey, nullptr);
  }
  int after = 0;
  if (m_application_menu) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(w, accelerators);
    g_object_set_data_full(G_OBJECT(toplevel), kAccelGroupKey, accelerators, g_object_unref);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& entry : m_application_menu->entries)
      gtk_menu_shell_append(GTK_MENU_SHELL(bar),
                            build_entry(entry, accelerators, *this, window.id()));
    gtk_box_pack_start(GTK_BOX(window.content()), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(window.content()), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(G_OBJECT(toplevel), kMenuBarKey, bar);
    gtk_widget_get_preferred_height(bar, nullptr, &after);
  }
  g_object_set_data(G_OBJECT(toplevel), kMenuBarHeightKey, GINT_TO_POINTER(after));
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

void GtkPlatform::popup_menu(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
                             std::function<void()> closed) {
  auto& gtk_window = static_cast<GtkPlatformWindow&>(window);
  if (!gtk_window.open() || !gtk_widget_get_window(gtk_window.widget())) {
    m_queue->post(std::move(closed));
    return;
  }
  GtkWidget* popup = build_menu(menu.entries, nullptr, *this, gtk_window.id());
  g_object_ref_sink(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), gtk_window.widget(), nullptr);
  struct Closing {
    GtkPlatform* platform;
    GtkWidget* menu;
    std::function<void()> closed;
  };
  auto* closing = new Closing{this, popup, std::move(closed)};
  // The chosen entry is activated after the menu deactivates, so the menu goes a turn later.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     auto* c = static_cast<Closing*>(data);
                     c->platform->queue()->post([c] {
                       g_signal_handlers_disconnect_by_data(c->menu, c);
                       gtk_menu_detach(GTK_MENU(c->menu));
                       g_object_unref(c->menu);
                       auto done = std::move(c->closed);
                       delete c;
                       if (done)
                         done();
                     });
                   }),
                   closing);
  gtk_widget_show_all(popup);
  GdkWindow* gdk_window = gtk_widget_get_window(gtk_window.widget());
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Points in the content area, below the menu bar.
    rect.x = static_cast<int>(at->x);
    rect.y = static_cast<int>(at->y) + menu_bar_height(gtk_window.widget());
  } else {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    gdk_window_get_device_position(gdk_window, pointer, &rect.x, &rect.y, nullptr);
  }
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkPlatform::menu_entry_chosen(WindowId window_id, MenuEntryKey key, MenuEntryKind kind,
                                    PredefinedAction action,
                                    std::shared_ptr<const AboutMetadata> about) {
  // Carried out from the loop: the menu that was clicked may be rebuilt by what follows.
  m_queue->post([this, window_id, key, kind, action, about = std::move(about)] {
    if (kind != MenuEntryKind::Predefined) {
      if (m_menu_delegate)
        m_menu_delegate->on_menu_activated(key);
      return;
    }
    GtkPlatformWindow* window = nullptr;
    for (auto* candidate : m_windows)
      if (candidate->id() == window_id && candidate->open())
        window = candidate;
    perform(window, action, about);
  });
}

void GtkPlatform::perform(GtkPlatformWindow* window, PredefinedAction action,
                          const std::shared_ptr<const AboutMetadata>& about) {
  using A = PredefinedAction;
  if (action == A::Quit) {
    if (m_delegate)
      m_delegate->on_terminate_requested();
    return;
  }
  if (action == A::About)
    return show_about(window ? window->widget() : nullptr, about);
  if (action == A::BringAllToFront) {
    for (auto* each : m_windows)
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
      return gtk_widget_hide(window->widget());
    case A::CloseWindow:
      // The same road as the window's close button: a request the application may veto.
      return window->report_close_requested();
    default:
      // Hide Others and Show All hide and show other applications, which Linux desktops leave
      // to the window manager; Separator and Services do nothing.
      return;
  }
}

}  // namespace cadenzo::platform::gtk
