#pragma once

// The platform boundary. Everything above src/platform/ is portable C++ that reaches the
// operating system's event loop, screens, windows and web views only through these interfaces;
// each platform (headless for tests, GTK + WebKitGTK on Linux, later AppKit + WKWebView on macOS)
// implements them once, in a folder of its own, split into loop, window and web-view files.
//
//   platform.hpp           the loop, screens, standard folders; creates the objects below
//   platform_window.hpp    PlatformWindow + PlatformWindowDelegate
//   platform_webview.hpp   PlatformWebView + PlatformWebViewDelegate
//   scheme.hpp             scheme requests and the answer-once SchemeResponder
//   main_thread.hpp        the loop's task queue and liveness tokens, shared with other threads
//   types.hpp              geometry (points, bottom-left origin), screens, themes, ids
//   load_failure.hpp       loads that fail before any page arrives: which get the failed-load page
//   platform_menu.hpp      menu kinds, descriptions, a window's menu bar, context menus
//
// "Main thread" is the thread that runs the loop. Calls say which thread they may be made on;
// most are main-thread only. No layer calls a delegate from inside a call that delegate (or its
// owner) made: what a call causes is reported from the loop afterwards, so the shared code is
// free of re-entrancy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/directories.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_menu.hpp"
#include "platform/platform_webview.hpp"
#include "platform/platform_window.hpp"
#include "platform/scheme.hpp"
#include "platform/types.hpp"

namespace cadenzo::platform {

// Application-level happenings. Called on the main thread, one at a time, from the loop.
class PlatformDelegate {
 public:
  virtual ~PlatformDelegate() = default;
  // First loop iteration after the application finished launching. Exactly once.
  virtual void on_launch_finished() = 0;
  // The loop is about to run a batch of the work posted to it / has run one (report_batches()).
  virtual void on_resumed() {}
  virtual void on_main_events_cleared() {}
  // The system asked the application to quit (the Quit menu item, a session end, a termination
  // signal).
  virtual void on_terminate_requested() = 0;
  // The user activated the application again (a Dock or launcher click).
  virtual void on_reopen(bool has_visible_windows) { (void)has_visible_windows; }
  virtual void on_open_urls(const std::vector<std::string>& urls) { (void)urls; }
};

// What every layer tells its delegate about its loop's queue: "resumed" before each batch of
// posted work, "main events cleared" after it, and nothing once the queue is closed, which each
// layer does when it quits and before it goes. `delegate` is the layer's own member, read anew at
// every batch.
inline void report_batches(TaskQueue& queue, PlatformDelegate* const& delegate) {
  queue.report_batches(
      [&delegate] {
        if (delegate)
          delegate->on_resumed();
      },
      [&delegate] {
        if (delegate)
          delegate->on_main_events_cleared();
      });
}

// Window and web-view options that a layer may be unable to honour. Each layer lists the ones
// it ignores in Platform::unsupported_options(), with the reason beside the list; the shared
// code logs a warning when a record asks for one of them.
enum class Option {
  WindowMinimizable,        // minimizable = false
  WindowMaximizable,        // maximizable = false on a resizable window
  WindowShadow,             // shadow = false
  WindowTransparent,        // transparent = true
  WindowContentProtected,   // content_protected = true
  WindowTheme,              // theme set
  WindowBackgroundColor,    // background_color set
  WindowTabbingIdentifier,  // tabbing_identifier set
  WebViewDragDrop,          // drag_drop_enabled = true
};

std::string_view option_name(Option option);
// The options of the list above that `window` and `webview` ask for (values other than the
// defaults).
std::vector<Option> requested_options(const WindowOptions& window);
std::vector<Option> requested_options(const WebViewOptions& webview);

class Platform {
 public:
  // Main thread, after every PlatformWindow and PlatformWebView it made has been destroyed.
  virtual ~Platform() = default;

  // ---- Loop -------------------------------------------------------------------------------
  // Main thread, before run(). The delegate must outlive run().
  virtual void set_delegate(PlatformDelegate* delegate) = 0;
  // Runs the event loop on the calling thread, which becomes the main thread, until quit() is
  // called; returns the code given to quit(). Delivers on_launch_finished() first.
  virtual int run() = 0;
  // Main thread. Makes run() return `code` once the current task or event has been handled.
  // Tasks still queued are dropped, and posting fails from now on.
  virtual void quit(int code) = 0;
  // Any thread.
  virtual bool is_main_thread() const = 0;
  // Any thread. The loop's queue: the one way to the main thread, for work bound to an owner
  // (TaskQueue::post_for(), post_while_alive()); held by whatever may outlive the platform on
  // another thread and still needs a way in. Queued work is dropped once quit() has been called.
  virtual const std::shared_ptr<TaskQueue>& queue() const = 0;

  // ---- Screens (main thread) ----------------------------------------------------------------
  // Every screen; the first is the primary screen, whose bottom-left corner is the origin.
  virtual std::vector<Screen> screens() const = 0;
  // Where the pointer is now, in global points; nullopt when the system has no pointer.
  virtual std::optional<PointF> cursor_position() const = 0;

  // ---- Native objects (main thread) ---------------------------------------------------------
  // A new native window, shown as the options say. `delegate` must outlive the returned object.
  virtual Result<std::unique_ptr<PlatformWindow>> create_window(
      const WindowOptions& options, PlatformWindowDelegate& delegate) = 0;
  // A new web view filling `window`'s content area and following its size, loading
  // options.url. `window` must have been made by this platform; creation fails when its native
  // window is gone. `delegate` must outlive the returned object.
  virtual Result<std::unique_ptr<PlatformWebView>> create_webview(
      PlatformWindow& window, const WebViewOptions& options, PlatformWebViewDelegate& delegate) = 0;
  // The options of WindowOptions and WebViewOptions that this layer ignores.
  virtual std::span<const Option> unsupported_options() const = 0;

  // ---- Menus (main thread) ------------------------------------------------------------------
  // The menu bar of `window` (platform_menu.hpp), made by this platform; it shows nothing until
  // it is handed a menu. A window has one bar at a time: a second one for the same window takes
  // the place of the first, which shows nothing from then on. `delegate` must outlive the bar.
  virtual std::unique_ptr<PlatformMenuBar> create_menu_bar(PlatformWindow& window,
                                                           MenuDelegate& delegate) = 0;
  // An object that pops context menus up (platform_menu.hpp). `delegate` must outlive it.
  virtual std::unique_ptr<PlatformContextMenu> create_context_menu(MenuDelegate& delegate) = 0;

  // ---- Conventions (any thread) --------------------------------------------------------------
  // `directory` as this platform's users expect it; nullopt when the platform has none for it.
  // See platform/directories.hpp.
  virtual std::optional<std::string> standard_directory(StandardDirectory directory,
                                                        const DirectoryEnvironment& env) const = 0;
};

}  // namespace cadenzo::platform
