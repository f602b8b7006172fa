#pragma once

// A GTK window: a GtkWindow whose content area is a vertical GtkBox. Web views are packed at
// its end, so that a menu bar packed at its start sits above them.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/result.hpp"
#include "platform/gtk/gtk_keys.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_window.hpp"

namespace cadenzo::platform::gtk {

class GtkPlatform;

// The start-up trace's mark of `phase` (a literal) at `widget`'s first paint.
void trace_first_paint(GtkWidget* widget, const char* phase);

class GtkPlatformWindow final : public PlatformWindow {
 public:
  static Result<std::unique_ptr<GtkPlatformWindow>> create(GtkPlatform& platform,
                                                           const WindowOptions& options,
                                                           PlatformWindowDelegate& delegate);
  ~GtkPlatformWindow() override;

  WindowId id() const override { return m_id; }
  void close() override;
  std::optional<WindowState> state() const override;
  std::optional<double> scale_factor() const override;
  void set_maximized(bool maximized) override;

  // ---- For the layer (main thread) ----
  bool open() const { return m_open; }
  // The GtkWindow, and the container that is its content area.
  GtkWidget* widget() const { return m_widget; }
  GtkWidget* content() const { return m_content; }
  // The menu bar's place in this window, which its menu bar object fills (gtk_menu.hpp).
  WindowMenuBar& menu_bar() { return m_menu_bar; }
  const WindowMenuBar& menu_bar() const { return m_menu_bar; }
  GtkPlatform& platform() const { return m_platform; }
  // Installs the menu bar and shows the window as its options ask, once. A new window waits for
  // it until its first web view has asked for its page, so that the engine starts its web
  // process while the menu bar is built and the window mapped, or at the latest until the
  // loop's next turn; state() and the calls that change the window do it first, so that nobody
  // sees a window its options have not made yet.
  void show_first();
  // Whether show_first() has yet to run.
  bool first_show_pending() const { return m_first_show != 0; }
  void report_close_requested();
  void report_theme_changed();

 private:
  GtkPlatformWindow(GtkPlatform& platform, const WindowOptions& options,
                    PlatformWindowDelegate& delegate);
  // Passes `happening` to the delegate from the loop, if the window is still open then.
  void report(std::function<void(PlatformWindowDelegate&)> happening);
  void focus_changed(bool focused);
  void show_first_now();
  // Whether the window fills the work area this object gave it, for a window manager that does
  // not maximise windows itself.
  bool zoomed_by_us() const;

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);

  GtkPlatform& m_platform;
  const WindowId m_id;
  PlatformWindowDelegate& m_delegate;
  WindowOptions m_options;
  GtkWidget* m_widget = nullptr;   // one reference of ours, so it outlives its destruction
  GtkWidget* m_content = nullptr;  // owned by m_widget
  bool m_open = true;
  std::optional<GdkRectangle> m_last_configure;
  // The content area's size at the last layout, in points.
  std::optional<std::pair<int, int>> m_last_content_size;
  // The focus last reported; a window starts with the focus its options asked for.
  bool m_focused = false;
  // Where a window this object maximised itself went, and the frame it had before; both in
  // GDK's desktop coordinates.
  std::optional<GdkRectangle> m_zoomed_to;
  std::optional<GdkRectangle> m_zoomed_from;
  WindowMenuBar m_menu_bar;
  guint m_first_show = 0;  // the idle source of show_first() while it is pending
  // Ends with the object: happenings already posted for it check it before reporting.
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

}  // namespace cadenzo::platform::gtk
