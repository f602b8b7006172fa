#pragma once

// The one way across to the main thread, shared by every layer and everything above them: the
// loop's task queue, the liveness of an owner, and post_for(), which binds work to its owner. The
// queue and the liveness are held through shared pointers by whatever may outlive the platform or
// the owner on another thread (a scheme responder on a worker, a channel a module keeps), so that
// such a holder never needs a pointer to either.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace cadenzo::platform {

// What work for the main thread answers when the loop ended before it could run.
inline constexpr const char* kLoopEndedError = "the event loop has ended";

// Whether an owner still lives: a native object, the application, a service of it. Ended once, on
// the main thread, when the owner (or the native thing behind it) goes away; readable from any
// thread. A reader on the main thread sees the final answer; a reader elsewhere must check again
// on the main thread before acting, which is what post_for() does.
class Liveness {
 public:
  bool alive() const { return m_alive.load(std::memory_order_acquire); }
  void end() { m_alive.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_alive{true};
};

// What post_for() does when it is called on the main thread itself.
enum class OnMainThread {
  Queue,   // queue the task behind everything posted before it, as from any other thread
  RunNow,  // run it at once, before returning
};

// The queue of work posted to the main thread. A layer drains it from its event loop; `wake`
// tells the loop that there is something to drain.
class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  // Called from the posting thread, outside the queue's lock, when a task arrives and no drain
  // has been asked for since the last one began.
  using Wake = std::function<void(const std::shared_ptr<TaskQueue>& queue)>;

  // The calling thread is the main thread until bind_main_thread() says otherwise.
  static std::shared_ptr<TaskQueue> create(Wake wake);

  // Any thread. Queues `task` to run on the main thread after the tasks posted before it.
  // Returns false, and drops the task, once the queue is closed.
  bool post(std::function<void()> task);
  // Any thread. Tasks queued so far, plus one at close(). While the figure read right after a
  // post is unchanged, that task is still the last queued and not dropped: work handed to it
  // runs in the same order as a post of its own would.
  std::uint64_t posted() const { return m_posted.load(std::memory_order_acquire); }

  // Any thread. Work on behalf of `owner`, called exactly once, whatever happens first:
  // - task(true) on the main thread, when its turn comes while `owner` is alive;
  // - task(false) on the main thread, when `owner` ended before its turn;
  // - task(false) on whichever thread drops it, when the queue is closed before its turn (on the
  //   calling thread, before returning, when it is closed already).
  // A task told false must touch nothing of the owner: it may run after the owner, the loop and
  // the caller's frame are gone. Returns false when the task could not be queued.
  bool post_for(std::shared_ptr<const Liveness> owner, std::function<void(bool alive)> task,
                OnMainThread on_main_thread = OnMainThread::Queue);

  // Main thread. Runs the tasks queued when the call began, in order, and stops early when one
  // of them closes the queue. Tasks they post wait for the next drain. Returns how many ran.
  std::size_t drain();

  // Any thread. Drops every queued task; posting fails from now on.
  void close();
  bool closed() const;
  bool empty() const;

  void bind_main_thread();
  // Any thread.
  bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread.load(); }

 private:
  explicit TaskQueue(Wake wake);

  Wake m_wake;
  std::atomic<std::thread::id> m_main_thread;
  mutable std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
  std::atomic<std::uint64_t> m_posted{0};
  bool m_wake_pending = false;
  bool m_closed = false;
};

}  // namespace cadenzo::platform
