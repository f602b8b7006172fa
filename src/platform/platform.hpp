#pragma once

// The platform boundary. Everything above src/platform/ is portable C++ that talks to the
// operating system's windows, web views and event loop only through this interface; each
// platform (headless for tests, GTK + WebKitGTK on Linux, later AppKit + WKWebView on macOS)
// implements it once.
//
// Conventions for every call below:
// - Geometry is in logical points (not physical pixels) in global screen coordinates whose
//   origin is the bottom-left corner of the primary screen, y growing upwards, as on macOS.
//   Layers whose system measures from the top-left convert at the boundary. Physical pixels are
//   computed above this layer from these points and the backing scale factor.
// - "Main thread" is the thread that called run(). Calls marked "main thread" must only be made
//   there; post() is the one call that any thread may make.
// - Ids are never reused within a process. A call naming an id that is gone is ignored (or
//   answers nullopt/an error), never undefined behaviour: happenings and commands race with
//   windows closing.
// - The platform never calls back into its delegate from inside a call the delegate made:
//   happenings caused by a call (a destroyed window, a resize) are delivered from the loop
//   afterwards. This keeps the shared code free of re-entrancy.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"
#include "platform/directories.hpp"

namespace cadenzo::platform {

struct PointF {
  double x = 0;
  double y = 0;
  bool operator==(const PointF&) const = default;
};

struct SizeF {
  double width = 0;
  double height = 0;
  bool operator==(const SizeF&) const = default;
};

struct RectF {
  PointF origin;  // bottom-left corner
  SizeF size;
  bool operator==(const RectF&) const = default;
  bool contains(PointF p) const {
    return p.x >= origin.x && p.x < origin.x + size.width && p.y >= origin.y &&
           p.y < origin.y + size.height;
  }
};

// One name for each: the configuration record and the native layers mean the same thing.
using Theme = config::Theme;
using Color = config::Color;

using WindowId = std::uint64_t;
using WebViewId = std::uint64_t;

struct Screen {
  std::string name;
  RectF frame;          // the whole screen
  RectF visible_frame;  // the work area: without menu bar, dock or panels
  double scale_factor = 1.0;
};

// How to build a native window. The shared code derives it from a window record.
struct WindowOptions {
  std::string title;
  SizeF content_size;
  // Where the frame's top-left corner goes, in global (bottom-left origin) coordinates; the
  // platform adds its own title bar height below it. Absent: the platform centres the window on
  // the main screen by its own rule.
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

// A window's facts at one moment, read on the main thread.
struct WindowState {
  RectF frame;         // outer frame, title bar included
  RectF content_rect;  // the area below the title bar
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

// What a native window reports. Data is read back through window_state() by the receiver.
enum class WindowEventKind {
  Resized,                   // the size changed
  Moved,                     // the position changed
  CloseRequested,            // the user asked to close; the window stays until destroyed
  Destroyed,                 // the native window is gone; the id is dead from now on
  FocusGained,               // became the key window
  FocusLost,                 // stopped being the key window
  BackingPropertiesChanged,  // the backing scale factor may have changed
  ThemeChanged,              // the effective appearance changed
};

// One request to an application URL scheme ("orrin", "ipc").
struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. respond() may be called from any thread, at most once; the
// platform finishes the request on the main thread. Dropping a responder without answering
// leaves the request pending (the invoke-key check relies on that), and answering after the web
// view is gone does nothing.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

// How to build a web view. Start-up scripts run in the main frame at document start, in order,
// before the page's own scripts.
struct WebViewOptions {
  std::string url;  // empty or "about:blank": load nothing
  std::vector<std::string> init_scripts;
  std::vector<std::string> schemes;  // custom URL schemes this web view answers
  // Names the application's persistent website data store (cookies, storage, caches).
  std::string application_id;
  std::optional<std::string> user_agent;
  std::optional<std::string> data_directory;
  bool incognito = false;
  bool javascript_disabled = false;
  bool drag_drop_enabled = false;
  bool accept_first_mouse = false;
  bool automation = false;  // open to WebDriver
  std::optional<Color> background_color;
};

// Receives what a web view reports. Called on the main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual void on_scheme_request(WebViewId webview, const std::string& scheme,
                                 SchemeRequest request,
                                 std::unique_ptr<SchemeResponder> responder) = 0;
  // A text the page posted to window.ipc.postMessage, with the URL of the frame that posted it.
  virtual void on_script_message(WebViewId webview, const std::string& text,
                                 const std::string& frame_url) = 0;
  // Whether a navigation to `url` may go ahead (in this web view).
  virtual bool on_navigation(WebViewId webview, const std::string& url) = 0;
  // The web content process died; the platform has not reloaded anything.
  virtual void on_web_process_terminated(WebViewId webview) = 0;
};

// Receives the loop's and the windows' happenings. Called on the main thread, one at a time.
class PlatformDelegate {
 public:
  virtual ~PlatformDelegate() = default;
  // First loop iteration after the application finished launching. Exactly once.
  virtual void on_launch_finished() = 0;
  // The loop is about to handle a batch of native events / has handled one.
  virtual void on_resumed() {}
  virtual void on_main_events_cleared() {}
  virtual void on_window_event(WindowId window, WindowEventKind kind) = 0;
  // The system asked the application to quit (the Quit menu item, a session end).
  virtual void on_terminate_requested() = 0;
  // The user activated the application again (a Dock or launcher click).
  virtual void on_reopen(bool has_visible_windows) { (void)has_visible_windows; }
  virtual void on_open_urls(const std::vector<std::string>& urls) { (void)urls; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- Loop -------------------------------------------------------------------------------
  // Main thread, before run().
  virtual void set_delegate(PlatformDelegate* delegate) = 0;
  // Runs the event loop on the calling thread, which becomes the main thread, until quit() is
  // called; returns the code given to quit(). Delivers on_launch_finished() first.
  virtual int run() = 0;
  // Main thread. Makes run() return `code` once the current event has been handled. Tasks
  // posted afterwards are dropped.
  virtual void quit(int code) = 0;
  // Any thread. Queues `task` to run on the main thread in posting order. Returns false, and
  // drops the task, once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;
  // Any thread.
  virtual bool is_main_thread() const = 0;

  // ---- Screens (main thread) -----------------------------------------------------------------
  // Every screen; the first is the primary screen, whose bottom-left corner is the origin.
  virtual std::vector<Screen> screens() const = 0;

  // ---- Windows (main thread) -----------------------------------------------------------------
  virtual Result<WindowId> create_window(const WindowOptions& options) = 0;
  // Closes the native window. Destroyed is reported afterwards from the loop.
  virtual void destroy_window(WindowId window) = 0;
  virtual std::optional<WindowState> window_state(WindowId window) const = 0;

  // ---- Web views (main thread) ---------------------------------------------------------------
  // Creates a web view that fills the window's content area and follows its size.
  virtual Result<WebViewId> create_webview(WindowId window, const WebViewOptions& options,
                                           WebViewDelegate* delegate) = 0;
  // The web view's frame in its window's content coordinates (points).
  virtual std::optional<RectF> webview_frame(WebViewId webview) const = 0;
  // Runs `script` in the main frame; the outcome is ignored. Before the first navigation has
  // committed the script is held and run once it commits.
  virtual void evaluate_script(WebViewId webview, const std::string& script) = 0;
  virtual void load_url(WebViewId webview, const std::string& url) = 0;
  virtual void reload(WebViewId webview) = 0;

  // ---- Conventions (any thread) --------------------------------------------------------------
  // Standard folder `number` (1 to 23) as this platform's users expect it; nullopt when the
  // platform has none for it. See platform/directories.hpp.
  virtual std::optional<std::string> standard_directory(int number,
                                                        const DirectoryEnvironment& env) const = 0;
};

}  // namespace cadenzo::platform
