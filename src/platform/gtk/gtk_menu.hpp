#pragma once

// Menus on GTK: the application menu as a GtkMenuBar at the top of every window's content box,
// above the web views, with its accelerators in a GtkAccelGroup of the window; context menus as
// GtkMenus popped up over the window; the About panel as a GtkAboutDialog. The windows grow by
// the menu bar's height, so that the web views keep the size the window was asked for.

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/platform_menu.hpp"
#include "platform/types.hpp"

namespace cadenzo::platform::gtk {

class GtkPlatform;

// A widget that shows a menu entry, with what it knows of its entry: what to carry out when it is
// chosen, and what it shows now, for updates in place. The platform keeps it while the widget
// lives (GtkPlatform::add_menu_item()).
struct MenuItemWidget {
  GtkWidget* item;
  GtkPlatform* platform;
  WindowId window;
  MenuEntryKey key;
  MenuKind kind;
  PredefinedAction action;
  std::shared_ptr<const AboutMetadata> about;
  // The window's, for entries of its menu bar; null in context menus, whose entries show no
  // shortcut since they have none while the menu is closed.
  GtkAccelGroup* accelerators = nullptr;
  GtkAccelerator shown;
  // A submenu with nothing to show is drawn as a disabled title instead of an empty box.
  bool empty = false;
};

// The application menu as one window shows it (GtkPlatform::install_menu_bar() puts it in).
struct WindowMenuBar {
  WindowMenuBar() = default;
  WindowMenuBar(const WindowMenuBar&) = delete;
  WindowMenuBar& operator=(const WindowMenuBar&) = delete;
  ~WindowMenuBar();

  // The height the bar takes at the top of the window's content box; 0 without one.
  int height() const;

  GtkWidget* bar = nullptr;  // owned by the content box
  // The window's group for the bar's shortcuts; one reference of ours.
  GtkAccelGroup* accelerators = nullptr;
  // The bar's preferred height when it went in: what the window grew by, and its height until
  // it is laid out.
  int installed_height = 0;
};

// The GTK icon name that stands for a system image name ("Add" -> "list-add"), with a generic
// image for names that have no counterpart.
const char* icon_name_for_system_image(const char* name);

}  // namespace cadenzo::platform::gtk
