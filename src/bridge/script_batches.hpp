#pragma once
// Scripts that deliver events, joined into one evaluation per web view while they queue up.
//
// A burst of emissions from a worker would otherwise cost one engine evaluation each: every one
// a round trip to the web process and a parse of its own. While the batch queued last for a web
// view has not started and nothing else has been posted to the main thread since, a new script
// joins it, so it runs exactly where a post of its own would have run: the order against command
// answers and other main-thread work is unchanged. A script requested alone is evaluated as it
// is, so an emission's latency stays that of one evaluation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/main_thread.hpp"

namespace cadenzo::bridge {

class ScriptBatches {
 public:
  // The main thread as the batches use it: its queue, and the evaluation a batch ends in there.
  // The application's page scripts (PageScripts) are it; tests put a fake in their place.
  class MainThreadSide {
   public:
    virtual ~MainThreadSide() = default;
    // Any thread. Queues `task` for the main thread, behind everything queued before it; false
    // once the loop has ended (the task is then dropped).
    virtual bool queue(platform::OnceFunction<void()> task) = 0;
    // Any thread. How many tasks have been queued so far, by anyone.
    virtual std::uint64_t queued() const = 0;
    // Main thread. Evaluates `script` in the web view labelled `webview`, if it is still there.
    virtual void evaluate_now(const std::string& webview, const std::string& script) const = 0;
  };
  // A batch stops taking scripts past this size, so that one evaluation stays reasonable.
  static constexpr std::size_t kMaxBatchBytes = 1 << 20;

  // `main_thread` must outlive the batches and every task they queue.
  explicit ScriptBatches(MainThreadSide& main_thread) : m_main_thread(main_thread) {}

  // Any thread. Queues `script` for `webview`; false when the loop has ended.
  bool request(const std::string& webview, std::string script);

  // One script that runs `scripts` in order; an exception thrown by one of them is reported as
  // uncaught, later, and does not stop the ones after it.
  static std::string join(const std::vector<std::string>& scripts);

 private:
  struct Batch {
    std::vector<std::string> scripts;
    std::size_t bytes = 0;
    std::uint64_t ticket = 0;  // the queue's count right after this batch was posted
    bool started = false;
  };

  MainThreadSide& m_main_thread;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<Batch>> m_open;
};

}  // namespace cadenzo::bridge
