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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cadenzo::bridge {

class ScriptBatches {
 public:
  struct Host {
    // Any thread: queue a task for the main thread; false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
    // Any thread: how many tasks have been queued so far.
    std::function<std::uint64_t()> posted;
    // Main thread: evaluate `script` in the web view labelled `webview`, if it is still there.
    std::function<void(const std::string& webview, const std::string& script)> evaluate;
  };
  // A batch stops taking scripts past this size, so that one evaluation stays reasonable.
  static constexpr std::size_t kMaxBatchBytes = 1 << 20;

  explicit ScriptBatches(Host host);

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

  Host m_host;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<Batch>> m_open;
};

}  // namespace cadenzo::bridge
