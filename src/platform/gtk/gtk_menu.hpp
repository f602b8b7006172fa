#pragma once

// Menus on GTK: the application menu as a GtkMenuBar at the top of every window's content box,
// above the web views, with its accelerators in a GtkAccelGroup of the window; context menus as
// GtkMenus popped up over the window; the About panel as a GtkAboutDialog. The windows grow by
// the menu bar's height, so that the web views keep the size the window was asked for.

#include <gtk/gtk.h>

namespace cadenzo::platform::gtk {

// The height of the menu bar at the top of `toplevel`'s content box; 0 without one.
int menu_bar_height(GtkWidget* toplevel);

// The GTK icon name that stands for a system image name ("Add" -> "list-add"), with a generic
// image for names that have no counterpart.
const char* icon_name_for_system_image(const char* name);

}  // namespace cadenzo::platform::gtk
