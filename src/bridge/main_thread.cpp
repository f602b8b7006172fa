#include "bridge/main_thread.hpp"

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

}  // namespace cadenzo::bridge
