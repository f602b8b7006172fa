#include "bridge/main_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "bridge/module.hpp"

namespace cadenzo::bridge {

MainThread::MainThread(platform::Platform& platform) : m_queue(platform.queue()) {}

void MainThread::post(std::function<void(bool running)> task) {
  (void)m_queue->post_for(m_alive, std::move(task), platform::OnMainThread::RunNow);
}

MainThread::Handle MainThread::handle() const {
  Handle handle;
  handle.m_queue = m_queue;
  handle.m_alive = m_alive;
  return handle;
}

bool MainThread::Handle::queue_while_alive(platform::TaskQueue& queue,
                                           std::shared_ptr<const platform::Liveness> alive,
                                           std::function<void()> task) {
  return queue.post_for(std::move(alive), [task = std::move(task)](bool running) {
    if (running)
      task();
  });
}

bool MainThread::Handle::queue(std::function<void()> task) const {
  return queue_while_alive(*m_queue, m_alive, std::move(task));
}

// Not through handle(): answers and deliveries come this way, and a handle would copy both
// shared pointers for each of them.
bool MainThread::queue(std::function<void()> task) {
  return Handle::queue_while_alive(*m_queue, m_alive, std::move(task));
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
  // The task and this thread agree on the outcome under one lock. The task runs the caller's
  // work only while the application lives, and this thread stops waiting early only once it has
  // gone: the main thread is then taking it apart and will not come to the task. Both are
  // decided on the main thread, so the work never runs after the caller has stopped waiting.
  struct Wait {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> ran;
  };
  auto wait = std::make_shared<Wait>();
  const bool posted = m_queue->post_for(m_alive, [wait, task = std::move(task)](bool running) {
    if (running)
      task();
    std::lock_guard lock(wait->mutex);
    wait->ran = running;
    wait->changed.notify_all();
  });
  const Error ended = make_error(platform::kLoopEndedError);
  if (!posted)
    return ended;
  std::unique_lock lock(wait->mutex);
  while (!wait->ran) {
    if (!m_alive->alive())
      return ended;
    // Woken by the task; the timeout only notices an application that goes meanwhile.
    wait->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (!*wait->ran)
    return ended;
  return {};
}

}  // namespace cadenzo::bridge
