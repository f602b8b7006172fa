#pragma once

// A web view as the shared code knows it: its label and its window's, the origin of the page it
// was made for, its resource table, and the delegate of its native web view. As the delegate it
// routes what the page sends: each scheme request to the handler of its scheme, each script
// message to the application's handler; and it reloads itself when its web process dies.
//
// It also makes the product's decisions on what a page asks of the application, which every
// platform layer carries out alike: a page opens no window and saves no file, and the camera and
// microphone are the user's to grant, and the mouse's back and forward buttons reach the page
// before they move the history (page_policy.hpp).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/platform.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::shell {

class WebView final : public platform::PlatformWebViewDelegate {
 public:
  // Main thread. Answers through `responder`, now or later from any thread.
  using SchemeHandler = std::function<void(WebView& webview, platform::SchemeRequest request,
                                           std::unique_ptr<platform::SchemeResponder> responder)>;
  // Main thread.
  using MessageHandler =
      std::function<void(WebView& webview, const std::string& text, const std::string& frame_url)>;

  struct Handlers {
    // The web view's custom schemes, in registration order, each with its handler.
    std::vector<std::pair<std::string, SchemeHandler>> schemes;
    MessageHandler messages;
    // Main thread. A new document now shows in the web view (a navigation or reload committed).
    std::function<void(WebView& webview)> committed;
  };

  // Main thread. Builds the native web view in `window`'s content area; its schemes are those
  // of `handlers` (options.schemes is replaced).
  static Result<std::shared_ptr<WebView>> create(platform::Platform& platform,
                                                 platform::PlatformWindow& window,
                                                 std::string label, std::string window_label,
                                                 platform::WebViewOptions options,
                                                 Handlers handlers);
  ~WebView() override;

  const std::string& label() const { return m_label; }
  const std::string& window_label() const { return m_window_label; }
  // Any thread.
  platform::WebViewId native_id() const { return m_native_id; }
  // The origin of the page URL the web view was created with; the asset scheme answers with it.
  const std::string& page_origin() const { return m_page_origin; }
  ResourceTable& resources() { return m_resources; }

  // Main thread.
  void evaluate_script(const std::string& script) { m_native->evaluate_script(script); }
  std::optional<platform::RectF> frame() const { return m_native->frame(); }
  platform::PlatformWebView& platform_webview() { return *m_native; }

  // platform::PlatformWebViewDelegate
  void on_scheme_request(const std::string& scheme, platform::SchemeRequest request,
                         std::unique_ptr<platform::SchemeResponder> responder) override;
  void on_script_message(const std::string& text, const std::string& frame_url) override;
  bool on_navigation(const std::string& url) override;
  platform::NewWindowAction on_new_window(const std::string& url) override;
  bool on_download(const std::string& url) override;
  std::optional<platform::MediaPrompt> on_media_request(
      const platform::MediaRequest& request) override;
  void on_history_button(const platform::HistoryButtonEvent& event) override;
  void on_web_process_terminated() override;
  void on_page_committed() override;

 private:
  WebView(std::string label, std::string window_label, std::string page_origin, Handlers handlers);

  std::string m_label;
  std::string m_window_label;
  std::string m_page_origin;
  Handlers m_handlers;
  ResourceTable m_resources;
  platform::WebViewId m_native_id = 0;
  // Last, so that it goes first: the native web view never calls a half-destroyed delegate.
  std::unique_ptr<platform::PlatformWebView> m_native;
};

}  // namespace cadenzo::shell
