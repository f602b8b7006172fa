#include "shell/webview.hpp"

#include "base/log.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/page_policy.hpp"

namespace cadenzo::shell {

WebView::WebView(std::string label, std::string window_label, std::string page_origin,
                 Handlers handlers)
    : m_label(std::move(label)),
      m_window_label(std::move(window_label)),
      m_page_origin(std::move(page_origin)),
      m_handlers(std::move(handlers)) {}

WebView::~WebView() = default;

Result<std::shared_ptr<WebView>> WebView::create(platform::Platform& platform,
                                                 platform::PlatformWindow& window,
                                                 std::string label, std::string window_label,
                                                 platform::WebViewOptions options,
                                                 Handlers handlers) {
  options.schemes.clear();
  for (const auto& [scheme, handler] : handlers.schemes)
    options.schemes.push_back(scheme);
  for (auto option : platform::requested_options(options))
    for (auto unsupported : platform.unsupported_options())
      if (option == unsupported)
        log::warning("web view `" + label + "`: the option `" +
                     std::string(platform::option_name(option)) +
                     "` is not supported on this platform and is ignored");
  std::shared_ptr<WebView> webview(new WebView(std::move(label), std::move(window_label),
                                               shell::page_origin(options.url),
                                               std::move(handlers)));
  auto native = platform.create_webview(window, options, *webview);
  if (!native)
    return native.take_error();
  webview->m_native = std::move(native).value();
  webview->m_native_id = webview->m_native->id();
  return webview;
}

void WebView::on_scheme_request(const std::string& scheme, platform::SchemeRequest request,
                                std::unique_ptr<platform::SchemeResponder> responder) {
  for (auto& [name, handler] : m_handlers.schemes)
    if (name == scheme)
      return handler(*this, std::move(request), std::move(responder));
  // Web views that share an engine context may see each other's schemes.
  platform::SchemeResponse response;
  response.status = 404;
  response.headers = {{"Content-Type", "text/plain"}};
  const std::string text = "no handler for scheme " + scheme;
  response.body.assign(text.begin(), text.end());
  responder->respond(std::move(response));
}

void WebView::on_script_message(const std::string& text, const std::string& frame_url) {
  if (m_handlers.messages)
    m_handlers.messages(*this, text, frame_url);
}

bool WebView::on_navigation(const std::string&) {
  // Every navigation stays in the web view: nothing here denies one.
  return true;
}

platform::NewWindowAction WebView::on_new_window(const std::string&) {
  // The window shows one application, whose pages never open others: window.open() and
  // target=_blank open nothing, and the page the user works in stays.
  return platform::NewWindowAction::Ignore;
}

bool WebView::on_download(const std::string&) {
  // Nothing a page sends is ever saved on the user's disk: a file the service offers is not the
  // application's to keep, and a response the view cannot show leaves the page as it was.
  return false;
}

std::optional<platform::MediaPrompt> WebView::on_media_request(
    const platform::MediaRequest& request) {
  return media_prompt(request);
}

void WebView::on_history_button(const platform::HistoryButtonEvent& event) {
  m_native->evaluate_script(history_button_script(event));
}

void WebView::on_page_committed() {
  if (m_handlers.committed)
    m_handlers.committed(*this);
}

void WebView::on_web_process_terminated() {
  log::debug("web content process terminated");
  m_native->reload();
  log::debug("webview reloaded");
}

}  // namespace cadenzo::shell
