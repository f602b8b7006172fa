#include "platform/headless/headless_webview.hpp"

#include <algorithm>

#include "platform/headless/headless_platform.hpp"

namespace cadenzo::platform::headless {

namespace {

// Hands the answer to a callback on the main thread, as an engine takes it.
class HeadlessResponder final : public SchemeResponder {
 public:
  HeadlessResponder(std::shared_ptr<TaskQueue> main_thread, std::shared_ptr<const Liveness> webview,
                    std::function<void(SchemeResponse)> deliver)
      : SchemeResponder(std::move(main_thread), std::move(webview)),
        m_deliver(std::move(deliver)) {}

 protected:
  void respond_impl(SchemeResponse response) override {
    on_main_thread(
        [deliver = std::move(m_deliver), response = std::move(response)](bool alive) mutable {
          if (alive && deliver)
            deliver(std::move(response));
        });
  }

 private:
  std::function<void(SchemeResponse)> m_deliver;
};

std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

std::unique_ptr<SchemeResponder> make_headless_responder(
    std::shared_ptr<TaskQueue> main_thread, std::shared_ptr<const Liveness> webview,
    std::function<void(SchemeResponse)> deliver) {
  return std::make_unique<HeadlessResponder>(std::move(main_thread), std::move(webview),
                                             std::move(deliver));
}

HeadlessPlatformWebView::HeadlessPlatformWebView(HeadlessPlatform& platform, WindowId window,
                                                 WebViewOptions options,
                                                 PlatformWebViewDelegate& delegate)
    : m_platform(platform), m_id(platform.next_native_id()), m_delegate(delegate) {
  m_record.window = window;
  m_record.options = std::move(options);
  m_platform.add(*this);
  if (!m_record.options.url.empty() && m_record.options.url != "about:blank")
    navigate(m_record.options.url);
}

HeadlessPlatformWebView::~HeadlessPlatformWebView() {
  m_liveness->end();
  m_platform.remove(*this);
}

std::optional<RectF> HeadlessPlatformWebView::frame() const {
  if (!alive())
    return std::nullopt;
  auto state = m_platform.window_state(m_record.window);
  if (!state)
    return std::nullopt;
  // The only view in its window's content area, which nothing else shares here.
  return RectF{{0, 0}, state->content_rect.size};
}

void HeadlessPlatformWebView::evaluate_script(const std::string& script) {
  if (!alive())
    return;
  if (!m_held_scripts.hold(script))
    run_script(script);
}

void HeadlessPlatformWebView::load_url(const std::string& url) {
  if (alive())
    navigate(url);
}

void HeadlessPlatformWebView::reload() {
  if (!alive())
    return;
  ++m_record.reload_count;
  if (!m_record.url.empty())
    navigate(m_record.url);
}

void HeadlessPlatformWebView::new_window_requested(const std::string& url) {
  auto liveness = m_liveness;
  if (m_delegate.on_new_window(url) == NewWindowAction::LoadHere && liveness->alive() &&
      !url.empty())
    navigate(url);
}

void HeadlessPlatformWebView::download_offered(const std::string& url) {
  auto liveness = m_liveness;
  if (m_delegate.on_download(url) && liveness->alive())
    m_record.saved_downloads.push_back(url);
}

void HeadlessPlatformWebView::navigate(std::string url) {
  const std::uint64_t navigation = ++m_navigation;
  m_platform.queue()->post_for(m_liveness, [this, navigation, url = std::move(url)](bool alive) {
    if (alive)
      start_navigation(navigation, url);
  });
}

void HeadlessPlatformWebView::start_navigation(std::uint64_t navigation, const std::string& url) {
  if (navigation != m_navigation)
    return;
  auto liveness = m_liveness;
  const bool allowed = m_delegate.on_navigation(url);
  if (!liveness->alive() || !allowed)
    return;
  const std::string scheme = scheme_of(url);
  const auto& schemes = m_record.options.schemes;
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
    return commit(navigation, url);
  // The main document comes from the delegate; the answer runs on the main thread, and only
  // while this web view lives.
  SchemeRequest request{"GET", url, {}, {}};
  auto responder =
      make_headless_responder(m_platform.queue(), m_liveness,
                              [this, navigation, url](SchemeResponse) { commit(navigation, url); });
  m_delegate.on_scheme_request(scheme, std::move(request), std::move(responder));
}

void HeadlessPlatformWebView::commit(std::uint64_t navigation, const std::string& url) {
  if (navigation != m_navigation)
    return;
  m_record.url = url;
  ++m_record.commit_count;
  auto held = m_held_scripts.commit();
  auto liveness = m_liveness;
  for (const auto& script : held) {
    if (!liveness->alive())
      return;
    run_script(script);
  }
  if (liveness->alive())
    m_delegate.on_page_committed();
}

void HeadlessPlatformWebView::run_script(const std::string& script) {
  m_record.evaluated_scripts.push_back(script);
  m_platform.run_page_script(m_id, script);
}

}  // namespace cadenzo::platform::headless
