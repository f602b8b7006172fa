#pragma once

// An in-memory platform with macOS semantics, for tests: screens in points with backing scale
// factors and bottom-left global coordinates, windows with frames, title bars and state flags,
// web views that record what they are asked to do, and a loop that tests run or pump.
//
// Test hooks (click_close, move_window, ...) may be called from any thread: each one posts a task
// that changes the model on the main thread and then reports the happening, exactly as a native
// layer would.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.hpp"

namespace cadenzo::platform::headless {

struct HeadlessWebView {
  WindowId window = 0;
  WebViewOptions options;
  std::string url;  // what is loaded now
  std::vector<std::string> evaluated_scripts;
  int reload_count = 0;
};

class HeadlessPlatform final : public Platform {
 public:
  // Lets scheme responders on worker threads find out whether the platform still exists.
  struct Liveness {
    std::mutex mutex;
    HeadlessPlatform* platform = nullptr;
  };

  // Height of a standard title bar, in points.
  static constexpr double kTitleBarHeight = 28.0;

  // One 1440 x 900 point screen at scale 1 with a 25-point menu bar, light appearance.
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // ---- Platform ----
  void set_delegate(PlatformDelegate* delegate) override { m_delegate = delegate; }
  int run() override;
  void quit(int code) override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override;
  std::vector<Screen> screens() const override;
  Result<WindowId> create_window(const WindowOptions& options) override;
  void destroy_window(WindowId window) override;
  std::optional<WindowState> window_state(WindowId window) const override;
  Result<WebViewId> create_webview(WindowId window, const WebViewOptions& options,
                                   WebViewDelegate* delegate) override;
  std::optional<RectF> webview_frame(WebViewId webview) const override;
  void evaluate_script(WebViewId webview, const std::string& script) override;
  void load_url(WebViewId webview, const std::string& url) override;
  void reload(WebViewId webview) override;
  std::optional<std::string> standard_directory(int number,
                                                const DirectoryEnvironment& env) const override {
    return macos_directory(number, env);
  }

  // ---- Loop control for tests (the calling thread becomes the main thread) ----
  // Runs every task queued so far, and the ones they queue, then returns. The first call also
  // finishes launching. Returns false once quit() was called.
  bool pump();
  std::optional<int> exit_code() const { return m_exit_code; }

  // ---- Screens and system state (call before run, or from any thread while it runs) ----
  void set_screens(std::vector<Screen> screens);
  void set_system_theme(Theme theme);

  // ---- User and system happenings (any thread) ----
  void click_close(WindowId window);
  void set_focus(WindowId window, bool focused);
  // Moves the frame's bottom-left corner to `origin` (global points).
  void move_window(WindowId window, PointF origin);
  // Resizes the content area, keeping the top-left corner where it is, as a user drag does.
  void resize_window(WindowId window, SizeF content_size);
  // Moves the window to the centre of another screen, taking on its scale factor.
  void move_to_screen(WindowId window, std::size_t screen_index);
  void request_terminate();
  void reopen();
  void crash_web_process(WebViewId webview);

  // ---- Page side (any thread) ----
  // Delivers a scheme request as the engine would; `on_response` runs on the main thread when
  // (and if) the request is answered while its web view lives.
  void send_scheme_request(WebViewId webview, std::string scheme, SchemeRequest request,
                           std::function<void(SchemeResponse)> on_response);
  void post_script_message(WebViewId webview, std::string text, std::string frame_url);

  // ---- Inspection (main thread) ----
  std::vector<WindowId> window_ids() const;
  const HeadlessWebView* webview(WebViewId webview) const;
  std::vector<WebViewId> webview_ids(WindowId window) const;

 private:
  struct Window {
    WindowOptions options;
    RectF frame;
    std::string title;
    bool focused = false;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    std::vector<WebViewId> webviews;
  };
  struct WebView : HeadlessWebView {
    WebViewDelegate* delegate = nullptr;
    bool committed = false;
  };

  void launch_if_needed();
  void report(WindowId window, WindowEventKind kind);
  double title_bar_height(const Window& window) const;
  RectF content_rect(const Window& window) const;
  const Screen& screen_of(const Window& window) const;
  Window* find_window(WindowId id);
  const Window* find_window(WindowId id) const;

  std::shared_ptr<Liveness> m_liveness;
  PlatformDelegate* m_delegate = nullptr;
  std::thread::id m_main_thread;
  bool m_launched = false;
  std::optional<int> m_exit_code;

  mutable std::mutex m_queue_mutex;
  std::condition_variable m_queue_cv;
  std::deque<std::function<void()>> m_queue;
  bool m_closed = false;

  std::vector<Screen> m_screens;
  Theme m_system_theme = Theme::Light;
  std::map<WindowId, Window> m_windows;
  std::map<WebViewId, WebView> m_webviews;
  std::uint64_t m_next_id = 1;
};

}  // namespace cadenzo::platform::headless
