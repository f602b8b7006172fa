#include "platform/main_thread.hpp"

#include <utility>

namespace cadenzo::platform {

std::shared_ptr<TaskQueue> TaskQueue::create(Wake wake) {
  return std::shared_ptr<TaskQueue>(new TaskQueue(std::move(wake)));
}

TaskQueue::TaskQueue(Wake wake)
    : m_wake(std::move(wake)), m_main_thread(std::this_thread::get_id()) {}

void TaskQueue::bind_main_thread() {
  m_main_thread.store(std::this_thread::get_id());
}

bool TaskQueue::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed)
      return false;
    m_tasks.push_back(std::move(task));
    m_posted.fetch_add(1, std::memory_order_release);
    wake = !m_wake_pending;
    m_wake_pending = true;
  }
  if (wake && m_wake)
    m_wake(shared_from_this());
  return true;
}

namespace {

// Calls its task once: with the owner's liveness when run, with false when dropped unrun. Moved
// into the queue's task, never copied, so the task needs no shared state of its own.
class BoundTask {
 public:
  BoundTask(std::shared_ptr<const Liveness> owner, OnceFunction<void(bool)> task)
      : m_owner(std::move(owner)), m_task(std::move(task)) {}
  BoundTask(BoundTask&&) noexcept = default;
  BoundTask& operator=(BoundTask&&) = delete;
  ~BoundTask() {
    if (m_task)
      m_task(false);
  }
  void operator()() { m_task(m_owner->alive()); }

 private:
  std::shared_ptr<const Liveness> m_owner;
  OnceFunction<void(bool)> m_task;
};

}  // namespace

bool TaskQueue::post_for(std::shared_ptr<const Liveness> owner, OnceFunction<void(bool)> task,
                         OnMainThread on_main_thread) {
  if (on_main_thread == OnMainThread::RunNow && is_main_thread()) {
    task(owner->alive());
    return true;
  }
  // When posting fails, the bound task goes before this call returns and tells its task so.
  return post(BoundTask(std::move(owner), std::move(task)));
}

bool TaskQueue::post_while_alive(std::shared_ptr<const Liveness> owner, Task task) {
  return post_for(std::move(owner), [task = std::move(task)](bool alive) mutable {
    if (alive)
      task();
  });
}

std::size_t TaskQueue::drain() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(m_mutex);
    tasks.swap(m_tasks);
    m_wake_pending = false;
  }
  if (tasks.empty())
    return 0;
  if (m_batch_begins && !closed())
    m_batch_begins();
  std::size_t ran = 0;
  while (!tasks.empty()) {
    if (closed())
      break;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
    ++ran;
  }
  if (m_batch_ends && !closed())
    m_batch_ends();
  return ran;
}

void TaskQueue::report_batches(std::function<void()> begin, std::function<void()> end) {
  m_batch_begins = std::move(begin);
  m_batch_ends = std::move(end);
}

void TaskQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    dropped.swap(m_tasks);
    // The dropped tasks are no longer the last queued: a caller holding a count must see that.
    m_posted.fetch_add(1, std::memory_order_release);
  }
  // The dropped tasks are destroyed here, outside the lock: their captures may post or close.
}

bool TaskQueue::closed() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

bool TaskQueue::empty() const {
  std::lock_guard lock(m_mutex);
  return m_tasks.empty();
}

}  // namespace cadenzo::platform
