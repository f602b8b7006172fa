#pragma once

// The Linux platform layer: GTK3 windows and WebKitGTK 4.1 web views on the GTK main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace cadenzo::platform::gtk {

// The queue of work posted to the main thread. Shared with scheme responders, which may outlive
// the platform on worker threads: once the loop is over, posting fails instead of touching a
// dead platform.
class TaskQueue {
 public:
  bool post(std::function<void()> task);
  void close();
  void drain();

 private:
  std::mutex m_mutex;
  std::vector<std::function<void()>> m_tasks;
  bool m_scheduled = false;
  bool m_closed = false;

  friend class GtkPlatform;
  std::weak_ptr<TaskQueue> m_self;
};

class GtkPlatform final : public Platform {
 public:
  // Fails when GTK cannot open a display.
  static Result<std::unique_ptr<GtkPlatform>> create(int& argc, char**& argv);
  ~GtkPlatform() override;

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
    return linux_directory(number, env);
  }

  // Used by the GTK signal handlers; not part of the platform interface.
  struct Window;
  struct WebView;
  void report(WindowId window, WindowEventKind kind);
  Window* find_window(WindowId id);
  WebView* find_webview(WebViewId id);
  WebView* find_webview(WebKitWebView* view);
  PlatformDelegate* delegate() { return m_delegate; }
  const std::shared_ptr<TaskQueue>& queue() const { return m_queue; }
  void forget_window(WindowId id);
  void flush_held_scripts(WebView& webview);
  void system_theme_changed();
  WebKitWebView* automation_webview();

 private:
  GtkPlatform() = default;
  WebKitWebContext* context_for(const WebViewOptions& options);
  Theme system_theme() const;
  GdkRectangle primary_geometry() const;

  PlatformDelegate* m_delegate = nullptr;
  std::thread::id m_main_thread;
  std::shared_ptr<TaskQueue> m_queue;
  int m_exit_code = 0;
  bool m_running = false;
  bool m_quit = false;
  std::uint64_t m_next_id = 1;
  std::map<WindowId, std::unique_ptr<Window>> m_windows;
  std::map<WebViewId, std::unique_ptr<WebView>> m_webviews;
  // One web context per data directory (and per ephemeral store), created on first use.
  std::mutex m_contexts_mutex;
  std::map<std::string, WebKitWebContext*> m_contexts;
  std::string m_extension_directory;
};

}  // namespace cadenzo::platform::gtk
