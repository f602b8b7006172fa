#include "platform/gtk/gtk_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>

#include "base/startup_trace.hpp"
#include "platform/gtk/gtk_platform.hpp"

namespace cadenzo::platform::gtk {

namespace {

gboolean mark_first_paint(GtkWidget* widget, cairo_t*, gpointer phase) {
  startup_trace::mark(static_cast<const char*>(phase));
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&mark_first_paint),
                                       phase);
  return FALSE;
}

// Whether a window manager runs that maximises windows when asked. A bare X server has none (a
// kiosk session, or Xvfb in the tests); Wayland compositors always do.
bool window_manager_maximizes(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(
        screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_HORZ"));
#else
  (void)widget;
#endif
  return true;
}

bool same_rectangle(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

GtkPlatformWindow::GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options,
                                     PlatformWindowDelegate& delegate)
    : m_platform(platform),
      m_id(platform.next_native_id()),
      m_delegate(delegate),
      m_options(options),
      m_focused(options.visible && options.focus && options.focusable) {}

Result<std::unique_ptr<GtkPlatformWindow>> GtkPlatformWindow::create(
    GtkPlatform& platform, const WindowOptions& options, PlatformWindowDelegate& delegate) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget)
    return make_error("Couldn't create a GTK window");
  std::unique_ptr<GtkPlatformWindow> window(new GtkPlatformWindow(platform, options, delegate));
  window->m_widget = GTK_WIDGET(g_object_ref(widget));
  GtkWindow* w = GTK_WINDOW(widget);
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(options.content_size.width),
                              static_cast<int>(options.content_size.height));
  gtk_window_set_resizable(w, options.resizable);
  gtk_window_set_decorated(w, options.decorated);
  gtk_window_set_deletable(w, options.closable);
  gtk_window_set_accept_focus(w, options.focusable);
  gtk_window_set_focus_on_map(w, options.focus && options.focusable);
  gtk_window_set_keep_above(w, options.always_on_top);
  gtk_window_set_keep_below(w, options.always_on_bottom);
  if (options.min_content_size || options.max_content_size) {
    GdkGeometry geometry{};
    int mask = 0;
    if (options.min_content_size) {
      geometry.min_width = static_cast<int>(options.min_content_size->width);
      geometry.min_height = static_cast<int>(options.min_content_size->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_content_size) {
      geometry.max_width = static_cast<int>(options.max_content_size->width);
      geometry.max_height = static_cast<int>(options.max_content_size->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
  }
  if (options.frame_top_left) {
    const GdkRectangle p = platform.primary_geometry();
    gtk_window_move(w, p.x + static_cast<int>(options.frame_top_left->x),
                    p.y + p.height - static_cast<int>(options.frame_top_left->y));
  } else {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }

  // The content area: web views at its end, room for a menu bar at its start.
  window->m_content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(widget), window->m_content);
  gtk_widget_show(window->m_content);

  GtkPlatformWindow* self = window.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), self);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), self);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), self);
  g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size_allocate), self);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), self);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), self);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), self);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key), self);
  g_signal_connect(widget, "key-release-event", G_CALLBACK(on_key), self);
  platform.add(*self);
  if (startup_trace::enabled())
    trace_first_paint(widget, "window drawn");  // its menu bar in it
  self->m_first_show = g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* pending = static_cast<GtkPlatformWindow*>(data);
        pending->m_first_show = 0;  // the source ends here
        pending->show_first_now();
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return window;
}

void trace_first_paint(GtkWidget* widget, const char* phase) {
  g_signal_connect_after(widget, "draw", G_CALLBACK(mark_first_paint), const_cast<char*>(phase));
}

void GtkPlatformWindow::show_first() {
  if (m_first_show == 0)
    return;
  g_source_remove(std::exchange(m_first_show, 0));
  show_first_now();
}

void GtkPlatformWindow::show_first_now() {
  GtkWindow* w = GTK_WINDOW(m_widget);
  // The menu bar goes in before the window is shown, so that it opens at its full height.
  if (m_menu_bar.owner)
    m_menu_bar.owner->install();
  if (m_options.fullscreen)
    gtk_window_fullscreen(w);
  if (m_options.maximized)
    gtk_window_maximize(w);
  if (m_options.visible) {
    if (m_options.focus)
      gtk_window_present(w);
    else
      gtk_widget_show(m_widget);
  }
}

GtkPlatformWindow::~GtkPlatformWindow() {
  if (m_first_show)
    g_source_remove(std::exchange(m_first_show, 0));
  m_liveness->end();
  m_platform.remove(*this);
  // A menu bar that outlives this object shows nothing more.
  if (m_menu_bar.owner)
    m_menu_bar.owner->leave_window();
  // Our handlers go first, so that closing the native window now reports nothing.
  g_signal_handlers_disconnect_by_data(m_widget, this);
  if (m_open) {
    m_open = false;
    gtk_widget_destroy(m_widget);
  }
  g_object_unref(m_widget);
}

void GtkPlatformWindow::close() {
  // GTK emits "destroy" at once; on_destroy() posts the report.
  if (m_open)
    gtk_widget_destroy(m_widget);
}

void GtkPlatformWindow::report(std::function<void(PlatformWindowDelegate&)> happening) {
  m_platform.queue()->post_for(m_liveness, [this, happening = std::move(happening)](bool alive) {
    if (alive && m_open)
      happening(m_delegate);
  });
}

void GtkPlatformWindow::report_close_requested() {
  report([](PlatformWindowDelegate& delegate) { delegate.on_close_requested(); });
}

void GtkPlatformWindow::report_theme_changed() {
  report([](PlatformWindowDelegate& delegate) { delegate.on_theme_changed(); });
}

// ---- Signals ------------------------------------------------------------------------------------

gboolean GtkPlatformWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  // The window manager's close request is only a request: the application decides, and the
  // window goes when it is destroyed.
  static_cast<GtkPlatformWindow*>(self)->report_close_requested();
  return TRUE;
}

gboolean GtkPlatformWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  return page_first_key(*static_cast<GtkPlatformWindow*>(self), event);
}

void GtkPlatformWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkPlatformWindow*>(data);
  if (!self->m_open)
    return;
  self->m_open = false;
  if (self->m_first_show)
    g_source_remove(std::exchange(self->m_first_show, 0));
  // Reported whatever the window's state by then, and last: nothing else is after it.
  self->m_platform.queue()->post_for(self->m_liveness, [self](bool alive) {
    if (alive)
      self->m_delegate.on_destroyed();
  });
}

gboolean GtkPlatformWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  // Only moves are reported from here. The system tells of a new size before GTK has laid the
  // content out at it, so a web view would still have its old frame; on_size_allocate() reports
  // the size once it has, together with any move that came with it.
  auto* self = static_cast<GtkPlatformWindow*>(data);
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const auto before = self->m_last_configure;
  self->m_last_configure = now;
  // The first configuration is the window being placed where it was asked to be.
  if (before && before->width == now.width && before->height == now.height &&
      (before->x != now.x || before->y != now.y))
    self->report([](PlatformWindowDelegate& delegate) { delegate.on_moved(); });
  return FALSE;
}

void GtkPlatformWindow::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  // Runs after GTK's own handler, which has given the content area and the web views in it
  // their new allocations; the report itself comes later still, from the loop.
  auto* self = static_cast<GtkPlatformWindow*>(data);
  if (!self->m_open)
    return;
  // The web views' area: the content box without the menu bar above them.
  const std::pair<int, int> now{
      gtk_widget_get_allocated_width(self->m_content),
      gtk_widget_get_allocated_height(self->m_content) - self->m_menu_bar.height()};
  const auto before = self->m_last_content_size;
  self->m_last_content_size = now;
  // The first layout is the window taking the size it was made with, which the system reports
  // as nothing; only a size other than the one asked for is a change.
  const std::pair<int, int> expected =
      before ? *before
             : std::pair<int, int>{static_cast<int>(self->m_options.content_size.width),
                                   static_cast<int>(self->m_options.content_size.height)};
  if (now != expected)
    self->report([](PlatformWindowDelegate& delegate) { delegate.on_resized(); });
}

gboolean GtkPlatformWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkPlatformWindow*>(self)->focus_changed(true);
  return FALSE;
}

gboolean GtkPlatformWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkPlatformWindow*>(self)->focus_changed(false);
  return FALSE;
}

void GtkPlatformWindow::focus_changed(bool focused) {
  // Presenting a window that was made focused gives it the focus it already has.
  if (focused == m_focused)
    return;
  m_focused = focused;
  report([focused](PlatformWindowDelegate& delegate) { delegate.on_focus_changed(focused); });
}

void GtkPlatformWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkPlatformWindow*>(self)->report(
      [](PlatformWindowDelegate& delegate) { delegate.on_backing_properties_changed(); });
}

// ---- Maximising ---------------------------------------------------------------------------------

void GtkPlatformWindow::set_maximized(bool maximized) {
  show_first();
  auto now = state();
  if (!now || now->maximized == maximized)
    return;
  GtkWindow* w = GTK_WINDOW(m_widget);
  if (window_manager_maximizes(m_widget)) {
    if (maximized)
      gtk_window_maximize(w);
    else
      gtk_window_unmaximize(w);
    return;
  }
  // Nobody would answer the request: the window takes its monitor's work area itself, as
  // AppKit's zoom does, and remembers the frame to go back to.
  if (maximized) {
    GdkRectangle from{0, 0, 0, 0};
    gtk_window_get_position(w, &from.x, &from.y);
    gtk_window_get_size(w, &from.width, &from.height);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(m_widget),
                                                            gtk_widget_get_window(m_widget));
    if (!monitor)
      return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    m_zoomed_from = from;
    m_zoomed_to = area;
    gtk_window_move(w, area.x, area.y);
    gtk_window_resize(w, area.width, area.height);
  } else if (m_zoomed_from) {
    const GdkRectangle from = *m_zoomed_from;
    m_zoomed_from.reset();
    m_zoomed_to.reset();
    gtk_window_move(w, from.x, from.y);
    gtk_window_resize(w, from.width, from.height);
  }
}

bool GtkPlatformWindow::zoomed_by_us() const {
  if (!m_zoomed_to)
    return false;
  // Only while the window still covers that area: a user who moved or resized it unzoomed it.
  GdkRectangle now{0, 0, 0, 0};
  gtk_window_get_position(GTK_WINDOW(m_widget), &now.x, &now.y);
  gtk_window_get_size(GTK_WINDOW(m_widget), &now.width, &now.height);
  return same_rectangle(now, *m_zoomed_to);
}

// ---- State --------------------------------------------------------------------------------------

std::optional<double> GtkPlatformWindow::scale_factor() const {
  if (!m_open)
    return std::nullopt;
  return gtk_widget_get_scale_factor(m_widget);
}

// Positions cost round trips to the X server (the frame's extents, the origin); the rest is
// known to GTK.
std::optional<WindowState> GtkPlatformWindow::state() const {
  if (!m_open)
    return std::nullopt;
  // Whoever asks sees the window its options made, shown and with its menu bar.
  const_cast<GtkPlatformWindow*>(this)->show_first();
  GtkWindow* w = GTK_WINDOW(m_widget);
  GdkWindow* gdk_window = gtk_widget_get_window(m_widget);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  GdkRectangle frame{x, y, width, height};
  int content_x = x, content_y = y;
  if (gdk_window) {
    gdk_window_get_frame_extents(gdk_window, &frame);
    gdk_window_get_origin(gdk_window, &content_x, &content_y);
  }
  const GdkRectangle p = m_platform.primary_geometry();
  auto to_bottom_left = [&](int left, int top, int w_, int h_) {
    return RectF{
        {static_cast<double>(left - p.x), static_cast<double>((p.y + p.height) - (top + h_))},
        {static_cast<double>(w_), static_cast<double>(h_)}};
  };
  WindowState state;
  state.frame = to_bottom_left(frame.x, frame.y, frame.width, frame.height);
  // The content area is where the web views are: below the menu bar.
  const int bar = m_menu_bar.height();
  state.content_rect = to_bottom_left(content_x, content_y + bar, width, height - bar);
  state.scale_factor = gtk_widget_get_scale_factor(m_widget);
  const char* title = gtk_window_get_title(w);
  state.title = title ? title : "";
  state.theme = m_platform.system_theme();
  GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) || zoomed_by_us();
  state.focused = gtk_window_is_active(w);
  state.decorated = gtk_window_get_decorated(w);
  state.resizable = gtk_window_get_resizable(w);
  state.maximizable = m_options.maximizable && state.resizable;
  state.minimizable = m_options.minimizable;
  state.closable = gtk_window_get_deletable(w);
  state.visible = gtk_widget_get_visible(m_widget);
  state.always_on_top = m_options.always_on_top;
  state.enabled = gtk_widget_get_sensitive(m_widget);
  return state;
}

}  // namespace cadenzo::platform::gtk
