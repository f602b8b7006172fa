#pragma once

// An in-memory platform with macOS semantics, for tests: screens in points with backing scale
// factors and bottom-left global coordinates, windows with frames, title bars and state flags,
// web views that record what they are asked to do and model when a navigation commits, and a
// loop that tests run or pump. Standard folders follow macOS too, unless a test asks for Linux's.
//
// Test hooks (click_close, move_window, send_scheme_request, ...) may be called from any thread:
// each one posts a task that changes the model on the main thread and then reports the
// happening to the object's delegate, exactly as a native layer would. Hooks name windows and
// web views by id and do nothing for one whose native side is gone.
//
// The headless layer honours every option: it records them all (unsupported_options() is empty).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/headless/headless_menu.hpp"
#include "platform/headless/headless_webview.hpp"
#include "platform/headless/headless_window.hpp"
#include "platform/platform.hpp"

namespace cadenzo::platform::headless {

class HeadlessPlatform final : public Platform {
 public:
  // Height of a standard title bar, in points.
  static constexpr double kTitleBarHeight = HeadlessPlatformWindow::kTitleBarHeight;

  // One 1440 x 900 point screen at scale 1 with a 25-point menu bar, light appearance, the
  // pointer at the origin. The constructing thread is the main thread until run() is called
  // elsewhere.
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // ---- Platform ----
  void set_delegate(PlatformDelegate* delegate) override { m_delegate = delegate; }
  int run() override;
  void quit(int code) override;
  bool is_main_thread() const override;
  const std::shared_ptr<TaskQueue>& queue() const override { return m_queue; }
  std::vector<Screen> screens() const override;
  std::optional<PointF> cursor_position() const override { return m_cursor; }
  Result<std::unique_ptr<PlatformWindow>> create_window(const WindowOptions& options,
                                                        PlatformWindowDelegate& delegate) override;
  Result<std::unique_ptr<PlatformWebView>> create_webview(
      PlatformWindow& window, const WebViewOptions& options,
      PlatformWebViewDelegate& delegate) override;
  std::span<const Option> unsupported_options() const override { return {}; }
  std::optional<std::string> standard_directory(StandardDirectory directory,
                                                const DirectoryEnvironment& env) const override {
    return platform::standard_directory(m_directories.load(), directory, env);
  }
  std::unique_ptr<PlatformMenuBar> create_menu_bar(PlatformWindow& window,
                                                   MenuDelegate& delegate) override;
  std::unique_ptr<PlatformContextMenu> create_context_menu(MenuDelegate& delegate) override;

  // ---- Loop control for tests (on the main thread) ----
  // Runs every task queued so far, and the ones they queue, then returns. The first call also
  // finishes launching. Returns false once quit() was called.
  bool pump();
  std::optional<int> exit_code() const { return m_exit_code; }

  // ---- Screens and system state (call before run, or from any thread while it runs) ----
  void set_screens(std::vector<Screen> screens);
  void set_system_theme(Theme theme);
  // Standard folders as macOS (the default) or as Linux names them.
  void set_directory_convention(DirectoryConvention convention) { m_directories = convention; }
  // Moves the pointer to `point` (global points); nullopt takes the pointer away.
  void set_cursor_position(std::optional<PointF> point);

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
  // The user chooses the entry `key` of the application menu or of the last popup, as a click
  // would: predefined entries are carried out here (see performed_actions()), others reported to
  // the delegate of the menu bar or context menu that shows it. Disabled and unknown entries do
  // nothing.
  void choose_menu_entry(MenuEntryKey key);
  void reopen();
  void crash_web_process(WebViewId webview);

  // ---- Page side (any thread) ----
  // Delivers a scheme request as the engine would; `on_response` runs on the main thread when
  // (and if) the request is answered while its web view lives.
  void send_scheme_request(WebViewId webview, std::string scheme, SchemeRequest request,
                           std::function<void(SchemeResponse)> on_response);
  void post_script_message(WebViewId webview, std::string text, std::string frame_url);
  // The page navigates itself (a link, a change of location), as if load_url() had been called.
  void navigate_page(WebViewId webview, std::string url);
  // The page asks for a new window showing `url` (window.open(), target=_blank).
  void open_window_from_page(WebViewId webview, std::string url);
  // The page reaches a response for `url` it cannot show, or asks to download it.
  void offer_download(WebViewId webview, std::string url);
  // The page asks for capture devices; `shown` runs on the main thread with what the user is
  // asked (nullopt: denied without asking).
  void request_media(WebViewId webview, MediaRequest request,
                     std::function<void(std::optional<MediaPrompt>)> shown);
  // The user presses or releases a history button over the web view.
  void press_history_button(WebViewId webview, HistoryButtonEvent event);
  // Stands in for the pages' script engine: called on the main thread with every script that
  // runs in a committed page (evaluated, or held until the commit), after it is recorded.
  using PageScriptRunner = std::function<void(WebViewId webview, const std::string& script)>;
  void set_page_script_runner(PageScriptRunner runner) { m_page_script_runner = std::move(runner); }

  // ---- Inspection (main thread) ----
  // Windows whose native side is open, in creation order.
  std::vector<WindowId> window_ids() const;
  std::optional<WindowState> window_state(WindowId window) const;
  // A live web view's record; nullptr once its window closed or its object went.
  const HeadlessWebView* webview(WebViewId webview) const;
  // The menu shown as the application's menu bar: the one the key window's bar shows, as the
  // system's one menu bar shows it (the first open window's while none has the focus). And the
  // submenu of it registered as the system's Window or Help menu.
  const std::optional<MenuModel>& application_menu() const;
  std::optional<MenuEntryKey> system_menu(SystemMenu menu) const;
  // How often a whole menu was handed to a menu bar, how many entries were updated in place,
  // and the context menus popped up, in order.
  std::size_t menu_bar_renders() const { return m_menu_log.bar_renders; }
  std::size_t menu_entry_updates() const { return m_menu_log.entry_updates; }
  struct Popup {
    WindowId window = 0;
    MenuModel menu;
    std::optional<PointF> at;
  };
  const std::vector<Popup>& popups() const { return m_menu_log.popups; }
  // The predefined actions carried out, in order, and the About panels shown.
  const std::vector<PredefinedAction>& performed_actions() const { return m_performed; }
  const std::vector<std::shared_ptr<const AboutMetadata>>& about_panels() const {
    return m_about_panels;
  }
  std::vector<WebViewId> webview_ids(WindowId window) const;
  // Any thread. How many windows and web views were destroyed off the main thread: a native
  // object of a real layer (a GTK widget, an NSWindow) must never be, so a test expects none.
  int destroyed_off_main_thread() const { return m_destroyed_off_main_thread.load(); }

  // Any thread. Queues `task` for the main thread, bound to this platform: it runs while the
  // platform lives and is dropped otherwise. What the layer's own reports and a test's steps
  // go through.
  bool post(TaskQueue::Task task) { return m_queue->post_while_alive(m_liveness, std::move(task)); }

  // ---- For the layer's own objects (main thread) ----
  // A fresh id for a window or web view of this platform (types.hpp).
  std::uint64_t next_native_id() { return m_next_native_id++; }
  Theme system_theme() const { return m_system_theme; }
  const Screen& screen_of(const RectF& frame) const;
  void add(HeadlessPlatformWindow& window);
  void remove(HeadlessPlatformWindow& window);
  void add(HeadlessPlatformWebView& webview);
  void remove(HeadlessPlatformWebView& webview);
  // The native window `window` closed: its web views go with it.
  void native_window_closed(WindowId window);
  void run_page_script(WebViewId webview, const std::string& script);
  // The menu objects of this platform while they live, and what they were handed, for the
  // inspection hooks above.
  void add(HeadlessMenuBar& bar);
  void remove(HeadlessMenuBar& bar);
  void add(HeadlessContextMenu& menu);
  void remove(HeadlessContextMenu& menu);
  struct MenuLog {
    std::size_t bar_renders = 0;
    std::size_t entry_updates = 0;
    std::vector<Popup> popups;
  };
  MenuLog& menu_log() { return m_menu_log; }

 private:
  struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
  };

  void launch_if_needed();
  HeadlessPlatformWindow* open_window(WindowId id) const;
  HeadlessPlatformWebView* live_webview(WebViewId id) const;
  // Calls `report` for every open window, tolerating windows that go meanwhile.
  void for_each_open_window(const std::function<void(HeadlessPlatformWindow&)>& report);

  std::shared_ptr<Waker> m_waker;
  std::shared_ptr<TaskQueue> m_queue;
  // Ended first when the platform goes: work bound to it that is still queued, or posted by a
  // thread that has not heard yet, finds it gone.
  const std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
  PlatformDelegate* m_delegate = nullptr;
  std::uint64_t m_next_native_id = 1;
  bool m_launched = false;
  std::optional<int> m_exit_code;
  PageScriptRunner m_page_script_runner;

  std::vector<Screen> m_screens;
  Theme m_system_theme = Theme::Light;
  std::optional<PointF> m_cursor = PointF{0, 0};
  std::atomic<DirectoryConvention> m_directories{DirectoryConvention::MacOs};
  std::atomic<int> m_destroyed_off_main_thread{0};
  std::map<WindowId, HeadlessPlatformWindow*> m_windows;
  std::map<WebViewId, HeadlessPlatformWebView*> m_webviews;

  // The bar the system's menu bar shows (see application_menu()); null when none shows a menu.
  const HeadlessMenuBar* shown_menu_bar() const;
  void perform(const MenuEntry& entry);
  std::vector<HeadlessMenuBar*> m_menu_bars;  // in creation order
  std::vector<HeadlessContextMenu*> m_context_menus;
  MenuLog m_menu_log;
  std::vector<PredefinedAction> m_performed;
  std::vector<std::shared_ptr<const AboutMetadata>> m_about_panels;
};

}  // namespace cadenzo::platform::headless
