#include "bridge/script_batches.hpp"

namespace cadenzo::bridge {

bool ScriptBatches::request(const std::string& webview, std::string script) {
  std::lock_guard lock(m_mutex);
  if (auto open = m_open.find(webview); open != m_open.end()) {
    Batch& batch = *open->second;
    if (!batch.started && batch.ticket == m_main_thread.queued() &&
        batch.bytes + script.size() <= kMaxBatchBytes) {
      batch.bytes += script.size();
      batch.scripts.push_back(std::move(script));
      return true;
    }
  }
  auto batch = std::make_shared<Batch>();
  batch->bytes = script.size();
  batch->scripts.push_back(std::move(script));
  // Posting never waits for the main thread, and the task below takes this lock only briefly.
  const std::uint64_t before = m_main_thread.queued();
  const bool posted = m_main_thread.queue([this, webview, batch] {
    std::vector<std::string> scripts;
    {
      std::lock_guard taking(m_mutex);
      batch->started = true;
      scripts.swap(batch->scripts);
      if (auto open = m_open.find(webview); open != m_open.end() && open->second == batch)
        m_open.erase(open);
    }
    m_main_thread.evaluate_now(webview, scripts.size() == 1 ? scripts.front() : join(scripts));
  });
  if (!posted) {
    m_open.erase(webview);
    return false;
  }
  // When another thread posted at the same time, which of the two posts is the last is unknown:
  // the batch then takes nothing more (no count is 0 after a post).
  const std::uint64_t after = m_main_thread.queued();
  batch->ticket = after == before + 1 ? after : 0;
  m_open[webview] = std::move(batch);
  return true;
}

std::string ScriptBatches::join(const std::vector<std::string>& scripts) {
  std::size_t size = 0;
  for (const auto& script : scripts)
    size += script.size() + 64;
  std::string out;
  out.reserve(size);
  for (const auto& script : scripts) {
    // Each script is an expression statement: a block around it changes nothing but who sees
    // its exception. Rethrown from a timer, it still reaches the console and `onerror`.
    out += "try {\n";
    out += script;
    out += "\n} catch (e) { setTimeout(() => { throw e }) }\n";
  }
  return out;
}

}  // namespace cadenzo::bridge
