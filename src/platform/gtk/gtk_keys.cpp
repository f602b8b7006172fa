#include "platform/gtk/gtk_keys.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::platform::gtk {

namespace {

// A key the page handled never comes back, so its record stays until a later key comes back or
// this many later keys push it out. The engine answers keys in order, but a page that is busy
// answers late while the user types on: a key must not be forgotten before it comes back, or it
// would reach the page twice.
constexpr std::size_t kRemembered = 256;

// Whether `view` is still a web view inside `toplevel`, without touching it unless it is.
bool is_live_view_of(GtkWidget* toplevel, GtkWidget* view) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(toplevel));
  if (!content || !GTK_IS_CONTAINER(content))
    return false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  const bool live = g_list_find(children, view) != nullptr;
  g_list_free(children);
  return live;
}

bool opens_menu_bar(GtkWidget* toplevel, const GdkEventKey& event) {
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(toplevel), "gtk-menu-bar-accel", &name, nullptr);
  GtkAccelerator key;
  if (name && *name)
    gtk_accelerator_parse(name, &key.keyval, &key.modifiers);
  g_free(name);
  return accelerator_matches(key, event);
}

}  // namespace

gboolean page_first_key_press(GtkPlatformWindow& platform_window, GdkEventKey* event) {
  GtkWidget* toplevel = platform_window.widget();
  GtkWindow* window = GTK_WINDOW(toplevel);
  auto& handed = platform_window.handed_keys();
  const auto back = std::find_if(handed.begin(), handed.end(),
                                 [&](const HandedKey& key) { return key.is(*event); });
  if (back != handed.end()) {
    // The page left this key: WebKit dispatches it again. The view has marked itself to pass
    // its next key press on, so it must get this one, or the user's next key would pass the page
    // by. It hands the key to its own key bindings; then come the accelerators, then the
    // window's key bindings, as GTK orders them. Keys handed to the same view before this one
    // were handled by its page and will not come back.
    GtkWidget* view = back->view;
    const auto end = back + 1;
    handed.erase(
        std::remove_if(handed.begin(), end, [&](const HandedKey& key) { return key.view == view; }),
        end);
    if (is_live_view_of(toplevel, view) &&
        gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event)))
      return TRUE;
    if (gtk_window_activate_key(window, event))
      return TRUE;
    return gtk_bindings_activate_event(G_OBJECT(toplevel), event);
  }
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus))
    return FALSE;
  if (GtkWidget* item = platform_window.platform().application_shortcut(platform_window, event)) {
    gtk_widget_activate(item);
    return TRUE;
  }
  if (opens_menu_bar(toplevel, *event))
    return FALSE;
  handed.push_back(
      {focus, event->time, event->keyval, event->state, event->hardware_keycode, event->group});
  if (handed.size() > kRemembered)
    handed.pop_front();
  gtk_window_propagate_key_event(window, event);
  return TRUE;
}

}  // namespace cadenzo::platform::gtk
