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

  // The menu bar serves every window: the user chooses in the one they are in, which gets the
  // focus.
  void choose_menu_entry(PlatformWindow& window, const std::string& text) {
    const MenuEntry* entry = find_menu_entry(text);
    ASSERT_TRUE(entry) << text << " is not shown";
    m_platform.set_focus(window.id(), true);
    m_platform.choose_menu_entry(entry->key);
  }

  std::optional<ShownMenuEntry> shown_menu_entry(PlatformWindow&, const std::string& text) {
    const MenuEntry* entry = find_menu_entry(text);
    if (!entry)
      return std::nullopt;
    return ShownMenuEntry{entry->enabled, entry->checked};
  }

  void open_window_from_page(PlatformWebView& webview, std::string url) {
    m_platform.open_window_from_page(webview.id(), std::move(url));
  }

  // A headless context menu closes as soon as it opens.
  void dismiss_popup() {}

 private:
  const MenuEntry* find_menu_entry(const std::string& text) const {
    const auto& menu = m_platform.application_menu();
    if (!menu)
      return nullptr;
    std::vector<const std::vector<MenuEntry>*> pending{&menu->entries};
    while (!pending.empty()) {
      const auto* entries = pending.back();
      pending.pop_back();
      for (const auto& entry : *entries) {
        if (entry.text == text)
          return &entry;
        pending.push_back(&entry.children);
      }
    }
    return nullptr;
  }

  std::string page_url(WebViewId webview) const {
    auto* record = m_platform.webview(webview);
    return record ? record->url : std::string();
  }

  headless::HeadlessPlatform m_platform;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, PlatformContract, HeadlessLayer);

}  // namespace cadenzo::platform::contract
