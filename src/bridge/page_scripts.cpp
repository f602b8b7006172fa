#include "bridge/page_scripts.hpp"

#include <utility>

namespace cadenzo::bridge {

PageScripts::PageScripts(MainThread& main_thread, platform::Platform& platform,
                         const shell::WebViewRegistry& webviews)
    : m_main_thread(main_thread),
      m_queue(platform.queue()),
      m_webviews(webviews),
      m_batches(*this) {}

void PageScripts::evaluate(const std::string& webview_label, const std::string& script) {
  // Scripts to a web view or loop that is gone are dropped.
  (void)m_main_thread.queue([this, webview_label, script] { evaluate_now(webview_label, script); });
}

ScriptSink PageScripts::sink() {
  // The handle holds the queue and the application's liveness, not the application: a script
  // that comes after the application has gone is dropped where its turn would have been, and
  // `this` is reached only while the application still runs.
  return [road = m_main_thread.handle(), this](const std::string& webview_label,
                                               const std::string& script) {
    (void)road.queue([this, webview_label, script] { evaluate_now(webview_label, script); });
  };
}

Result<void> PageScripts::deliver(const std::string& webview_label, std::string script) {
  if (!m_webviews.contains(webview_label))
    return make_error("webview `" + webview_label + "` not found");
  if (!m_batches.request(webview_label, std::move(script)))
    return make_error(platform::kLoopEndedError);
  return {};
}

std::vector<std::string> PageScripts::webview_labels() const {
  // Emissions come from workers: labels only, never the web views themselves.
  return m_webviews.labels();
}

bool PageScripts::queue(platform::OnceFunction<void()> task) {
  return m_main_thread.queue(std::move(task));
}

std::uint64_t PageScripts::queued() const {
  return m_queue->posted();
}

void PageScripts::evaluate_now(const std::string& webview_label, const std::string& script) const {
  if (auto webview = m_webviews.get(webview_label))
    webview->evaluate_script(script);
}

}  // namespace cadenzo::bridge
