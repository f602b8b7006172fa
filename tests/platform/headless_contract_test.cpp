// The platform contract on the headless layer. Its harness stands in for the user through the
// layer's test hooks and for the page's script engine: the one script shape the suite evaluates
// (a message posted through window.ipc) is turned into that message.

#include <thread>

#include "contract_tests.hpp"
#include "platform/headless/headless_platform.hpp"

namespace cadenzo::platform::contract {

class HeadlessLayer {
 public:
  HeadlessLayer() {
    m_platform.set_page_script_runner([this](WebViewId webview, const std::string& script) {
      const std::string prefix = "window.ipc.postMessage(";
      if (!script.starts_with(prefix) || !script.ends_with(")"))
        return;
      auto text =
          nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
      m_platform.post_script_message(webview, text.get<std::string>(), page_url(webview));
    });
  }

  Platform& platform() { return m_platform; }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      m_platform.pump();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }

  void request_close(PlatformWindow& window) { m_platform.click_close(window.id()); }
  void resize(PlatformWindow& window, SizeF content_size) {
    m_platform.resize_window(window.id(), content_size);
  }

  void move_pointer(PointF global) { m_platform.set_cursor_position(global); }

  void fetch(PlatformWebView& webview, SchemeRequest request) {
    const std::string scheme = request.url.substr(0, request.url.find(':'));
    const WebViewId id = webview.id();
    m_platform.send_scheme_request(
        id, scheme, std::move(request), [this, id](SchemeResponse response) {
          m_platform.post_script_message(
              id,
              "fetched " + std::to_string(response.status) + " " +
                  std::string(response.body.begin(), response.body.end()),
              page_url(id));
        });
  }

 private:
  std::string page_url(WebViewId webview) const {
    auto* record = m_platform.webview(webview);
    return record ? record->url : std::string();
  }

  headless::HeadlessPlatform m_platform;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, PlatformContract, HeadlessLayer);

}  // namespace cadenzo::platform::contract
