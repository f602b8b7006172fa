#pragma once

// The one road of scripts into pages: command answers, channel messages and event deliveries all
// reach a web view's main frame through here, in the order they were asked for, behind the other
// work posted to the main thread before them. It is the pages the event hub reaches, and the main
// thread its own script batches run on.

#include <string>

#include "base/result.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/main_thread.hpp"
#include "bridge/script_batches.hpp"
#include "shell/window.hpp"

namespace cadenzo::bridge {

class PageScripts final : public EventHub::Pages, private ScriptBatches::MainThreadSide {
 public:
  PageScripts(MainThread& main_thread, platform::Platform& platform,
              const shell::WebViewRegistry& webviews);
  PageScripts(const PageScripts&) = delete;
  PageScripts& operator=(const PageScripts&) = delete;

  // Any thread. Evaluates `script` alone in the named web view, in request order, even when asked
  // on the main thread; dropped when the web view, the loop or the application is gone.
  void evaluate(const std::string& webview_label, const std::string& script);
  // Any thread. The same, for whatever may outlive the application (channels and answers that a
  // module keeps): the sink holds no pointer that could dangle once the application is gone.
  ScriptSink sink();
  // EventHub::Pages. Any thread. For event deliveries: the script joins the batch queued last for
  // the web view while nothing else was posted since. Fails when the web view or the loop is gone.
  Result<void> deliver(const std::string& webview_label, std::string script) override;
  // EventHub::Pages. Any thread.
  std::vector<std::string> webview_labels() const override;

 private:
  // ScriptBatches::MainThreadSide: the application's road to the main thread, bound to its life.
  bool queue(platform::OnceFunction<void()> task) override;
  std::uint64_t queued() const override;
  // Main thread.
  void evaluate_now(const std::string& webview_label, const std::string& script) const override;

  MainThread& m_main_thread;
  const std::shared_ptr<platform::TaskQueue> m_queue;
  const shell::WebViewRegistry& m_webviews;
  ScriptBatches m_batches;
};

}  // namespace cadenzo::bridge
