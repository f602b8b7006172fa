#include "bridge/main_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "bridge/module.hpp"

namespace cadenzo::bridge {

MainThread::MainThread(platform::Platform& platform) : m_queue(platform.queue()) {}

void MainThread::post(platform::OnceFunction<void(bool running)> task) {
  (void)m_queue->post_for(m_liveness, std::move(task), platform::OnMainThread::RunNow);
}

MainThread::Handle MainThread::handle() const {
  Handle handle;
  handle.m_queue = m_queue;
  handle.m_liveness = m_liveness;
  return handle;
}

bool MainThread::Handle::queue_while_alive(platform::TaskQueue& queue,
                                           std::shared_ptr<const platform::Liveness> alive,
                                           platform::OnceFunction<void()> task) {
  return queue.post_while_alive(std::move(alive), std::move(task));
}

bool MainThread::Handle::queue(platform::OnceFunction<void()> task) const {
  return queue_while_alive(*m_queue, m_liveness, std::move(task));
}

// Not through handle(): answers and deliveries come this way, and a handle would copy both
// shared pointers for each of them.
bool MainThread::queue(platform::OnceFunction<void()> task) {
  return Handle::queue_while_alive(*m_queue, m_liveness, std::move(task));
}

Result<void> MainThread::run(std::function<void()> task) {
  if (is_main_thread()) {
    task();
    return {};
  }
  // The main thread may be waiting for the registry's lock to deliver a run event or dispatch a
  // command; waiting for it here, under that lock, would stop both threads for good. Caught in
  // every build, not only in debug ones, because the alternative is a hang.
  if (ModuleRegistry::held_by_this_thread()) {
    constexpr const char* kRefusal =
        "refused to wait for the main thread while holding the module registry's lock";
    log::error(kRefusal);
    return make_error(kRefusal);
  }
  // The task and this thread agree on the outcome under the waits' lock. The task runs the
  // caller's work only while the application lives, and this thread stops waiting early only once
  // it has gone: end() wakes every wait, and the main thread, taking the application apart, will
  // not come to the task. Both are decided on the main thread, so the work never runs after the
  // caller has stopped waiting.
  auto outcome = std::make_shared<std::optional<bool>>();
  const bool posted = m_queue->post_for(
      m_liveness, [waits = m_waits, outcome, task = std::move(task)](bool running) mutable {
        if (running)
          task();
        std::lock_guard lock(waits->mutex);
        *outcome = running;
        waits->changed.notify_all();
      });
  const Error ended = make_error(platform::kLoopEndedError);
  if (!posted)
    return ended;
  std::unique_lock lock(m_waits->mutex);
  m_waits->changed.wait(lock, [&] { return outcome->has_value() || !m_liveness->alive(); });
  if (!outcome->has_value() || !**outcome)
    return ended;
  return {};
}

void MainThread::end() {
  m_liveness->end();
  // Taken between the end and the wake, so that a wait that has just seen the application alive
  // is asleep before it is woken.
  { std::lock_guard lock(m_waits->mutex); }
  m_waits->changed.notify_all();
}

}  // namespace cadenzo::bridge
