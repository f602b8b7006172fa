#pragma once

// A native window as the shared code drives it, and the delegate through which it reports what
// happens to it. Created by Platform::create_window().
//
// Threads: every call here, in both directions, is made on the main thread.
//
// Ownership and lifetime:
// - The creator owns the PlatformWindow. The delegate is a reference the creator gives; it must
//   stay valid until the PlatformWindow is destroyed, and it is never called after that, not
//   even for happenings that were already on their way.
// - The native window may go before the object: close() destroys it, and so may the system.
//   From then on the object is inert: state() answers nullopt and further calls do nothing.
// - The object may outlive the native window for as long as the creator likes, but not the
//   Platform that made it: destroy every PlatformWindow before its Platform.
// - Web views (platform_webview.hpp) live in the window's content area, a container below any
//   title bar. A window may be destroyed before its web views; they become inert with it.
//
// Happenings are reported later, from the loop, never from inside a call the delegate made:
// close() returns before on_destroyed() arrives, and a delegate may call anything, or destroy
// the object, from inside any of its methods. Data is not carried with a happening; the
// delegate reads the window's state() when it is told.

#include <optional>
#include <string>

#include "platform/types.hpp"

namespace cadenzo::platform {

// How to build a native window. A layer that cannot honour one of these options ignores it and
// lists it in Platform::unsupported_options(); creating the window never fails because of one.
struct WindowOptions {
  std::string title;
  SizeF content_size;  // points
  // Where the frame's top-left corner goes, in global (bottom-left origin) points; the layer
  // adds its own title bar below it. Absent: the layer centres the window on the main screen by
  // its own rule.
  std::optional<PointF> frame_top_left;
  std::optional<SizeF> min_content_size;
  std::optional<SizeF> max_content_size;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorated = true;
  bool focusable = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool content_protected = false;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  std::optional<Theme> theme;  // absent: follow the system
  std::optional<Color> background_color;
  std::optional<std::string> tabbing_identifier;
};

// A window's facts at one moment.
struct WindowState {
  RectF frame;         // outer frame, title bar included; global points
  RectF content_rect;  // the content area below the title bar; global points
  double scale_factor = 1.0;
  std::string title;
  Theme theme = Theme::Light;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool always_on_top = false;
  bool enabled = true;
};

class PlatformWindowDelegate {
 public:
  virtual ~PlatformWindowDelegate() = default;

  // The size changed (the system reports every change; a position change may come with it).
  // Reported once the content area has been laid out at the new size: by then state() and the
  // frames of the window's web views show it.
  virtual void on_resized() = 0;
  // The position changed without a size change.
  virtual void on_moved() = 0;
  // The user asked to close the window (its close button, the window manager). Only a request:
  // the window stays until close() is called.
  virtual void on_close_requested() = 0;
  // The native window is gone, whoever closed it. Reported once, and last: nothing follows.
  virtual void on_destroyed() = 0;
  // The window became (true) or stopped being (false) the focused (key) window. Only changes
  // are reported: a window made visible and focused starts focused and reports nothing for it.
  virtual void on_focus_changed(bool focused) = 0;
  // The backing scale factor may have changed (a move to another screen, a settings change).
  virtual void on_backing_properties_changed() = 0;
  // The effective appearance changed; only for windows that follow the system's.
  virtual void on_theme_changed() = 0;
};

class PlatformWindow {
 public:
  // Main thread. Closes the native window if it is still open. Its delegate hears nothing more,
  // on_destroyed included.
  virtual ~PlatformWindow() = default;

  // Any thread.
  virtual WindowId id() const = 0;

  // Main thread. Closes the native window; on_destroyed() follows from the loop. Does nothing
  // once the native window is gone.
  virtual void close() = 0;

  // Main thread. The window's facts now, in points and global coordinates; nullopt once the
  // native window is gone.
  virtual std::optional<WindowState> state() const = 0;
  // Main thread. state()'s scale factor alone, which the system gives without a round trip;
  // nullopt once the native window is gone.
  virtual std::optional<double> scale_factor() const = 0;

  // Main thread. Maximises the window to the work area of its screen (true) or gives it back
  // the frame it had before (false), whatever its options say: the shared code decides whether
  // a window may be maximised. The change may be the system's to make, so state() shows it once
  // it is made, and the new size is reported through on_resized(). Does nothing when the window
  // already is in that state, and once the native window is gone.
  virtual void set_maximized(bool maximized) = 0;
};

}  // namespace cadenzo::platform
