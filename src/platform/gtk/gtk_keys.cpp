#include "platform/gtk/gtk_keys.hpp"

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::platform::gtk {

namespace {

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

KeyRouter::KeyRouter() {
  // Key snoopers are deprecated because widgets should handle their own keys; but the engine's
  // returned keys are routed by GTK's grab before any widget of ours could see them, and a
  // snooper is the one place GTK offers that comes first.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  m_snooper = gtk_key_snooper_install(on_key_snooped, this);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_event_handler_set(on_gdk_event, this, nullptr);
}

KeyRouter::~KeyRouter() {
  // Back to what gtk_init() set.
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_remove(m_snooper);
  G_GNUC_END_IGNORE_DEPRECATIONS
  for (auto& view : m_views)
    g_weak_ref_clear(&view);
}

void KeyRouter::on_gdk_event(GdkEvent* event, gpointer self) {
  auto& router = *static_cast<KeyRouter*>(self);
  // Nested loops (a modal dialog's) dispatch inside this one.
  GdkEvent* const outer = router.m_from_queue;
  router.m_from_queue = event;
  gtk_main_do_event(event);
  router.m_from_queue = outer;
}

void KeyRouter::hand(GtkWindow* window, GtkWidget* view, const GdkEventKey& event) {
  const guint tag = m_next_tag;
  m_next_tag = m_next_tag == 255 ? 1 : m_next_tag + 1;
  g_weak_ref_set(&m_views[tag], view);
  GdkEvent* copy = gdk_event_copy(reinterpret_cast<const GdkEvent*>(&event));
  copy->key.state = (copy->key.state & ~kTagMask) | (tag << kTagShift);
  // To the focus and up its parents, as the window's own handler would, without the window's
  // accelerators first. The engine keeps a copy of its own.
  gtk_window_propagate_key_event(window, &copy->key);
  gdk_event_free(copy);
}

GtkWidget* KeyRouter::take(guint tag) {
  auto* view = static_cast<GtkWidget*>(g_weak_ref_get(&m_views[tag]));
  g_weak_ref_set(&m_views[tag], nullptr);
  return view;
}

gint KeyRouter::on_key_snooped(GtkWidget* grab, GdkEventKey* event, gpointer self) {
  auto& router = *static_cast<KeyRouter*>(self);
  const guint tag = (event->state & kTagMask) >> kTagShift;
  if (!tag)
    return FALSE;
  // Whatever happens next, no handler sees our bits.
  event->state &= ~kTagMask;
  if (reinterpret_cast<GdkEvent*>(event) == router.m_from_queue) {
    // An input method put back its copy of a key handed to a view: it is a key of its own now,
    // which the window hands on with a tag of its own.
    return FALSE;
  }
  GtkWidget* view = router.take(tag);
  if (!view)
    return TRUE;  // its view is gone, and with it the mark a return would clear
  // The view passes this one on, to its own key bindings, and takes the next key to its page
  // again.
  gboolean handled =
      gtk_widget_get_realized(view) && gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  // A dialog or menu that opened after the key was handed holds the grab: the key has had its
  // turn in the page and is not typed into the dialog as well.
  const bool grabbed_elsewhere = grab && gtk_widget_get_toplevel(grab) != toplevel;
  if (!handled && !grabbed_elsewhere && GTK_IS_WINDOW(toplevel)) {
    if (event->type == GDK_KEY_PRESS)
      handled = gtk_window_activate_key(GTK_WINDOW(toplevel), event);
    if (!handled)
      gtk_bindings_activate_event(G_OBJECT(toplevel), event);
  }
  g_object_unref(view);
  return TRUE;
}

gboolean page_first_key(GtkPlatformWindow& platform_window, GdkEventKey* event) {
  GtkWidget* toplevel = platform_window.widget();
  GtkWindow* window = GTK_WINDOW(toplevel);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus))
    return FALSE;
  if (event->type == GDK_KEY_PRESS) {
    if (const auto* bar = platform_window.menu_bar().owner)
      if (GtkWidget* item = bar->application_shortcut(*event)) {
        gtk_widget_activate(item);
        return TRUE;
      }
    if (opens_menu_bar(toplevel, *event))
      return FALSE;
  }
  platform_window.platform().keys().hand(window, focus, *event);
  return TRUE;
}

}  // namespace cadenzo::platform::gtk
