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
#include <type_traits>
#include <utility>

namespace cadenzo::platform {

// A callable that is moved, never copied, and called at most once: what crosses to the main
// thread. A post costs one allocation for the callable and no copy of what it captures, and a
// task may capture what cannot be copied (a promise, a unique_ptr).
template <typename Signature>
class OnceFunction;

template <typename R, typename... Args>
class OnceFunction<R(Args...)> {
 public:
  OnceFunction() = default;
  OnceFunction(std::nullptr_t) {}  // NOLINT: as std::function
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OnceFunction> &&
                                        std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  OnceFunction(F&& f)  // NOLINT: converts from any callable, as std::function does
      : m_callable(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}
  OnceFunction(OnceFunction&&) noexcept = default;
  OnceFunction& operator=(OnceFunction&&) noexcept = default;
  OnceFunction(const OnceFunction&) = delete;
  OnceFunction& operator=(const OnceFunction&) = delete;

  explicit operator bool() const { return m_callable != nullptr; }
  // Calls it and lets it go: what it captured is released when the call returns, and the
  // object is empty from then on.
  R operator()(Args... args) {
    auto callable = std::move(m_callable);
    return callable->call(std::forward<Args>(args)...);
  }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Model final : Callable {
    explicit Model(F&& function) : m_function(std::move(function)) {}
    explicit Model(const F& function) : m_function(function) {}
    R call(Args... args) override { return std::invoke(m_function, std::forward<Args>(args)...); }
    F m_function;
  };
  std::unique_ptr<Callable> m_callable;
};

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

  using Task = OnceFunction<void()>;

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
  bool post_for(std::shared_ptr<const Liveness> owner, OnceFunction<void(bool alive)> task,
                OnMainThread on_main_thread = OnMainThread::Queue);

  // Any thread. Work on behalf of `owner` that has nothing to do when the owner has gone: runs on
  // the main thread while `owner` lives, and is dropped (destroyed, never called) otherwise.
  // Returns false when the task could not be queued.
  bool post_while_alive(std::shared_ptr<const Liveness> owner, Task task);

  // Main thread. Runs the tasks queued when the call began, in order, and stops early when one
  // of them closes the queue. Tasks they post wait for the next drain. Returns how many ran.
  // A drain that finds tasks is a batch: `begin` of report_batches() is called before its first
  // task, and `end` after its last unless the queue was closed meanwhile (the loop is ending).
  std::size_t drain();

  // Main thread, before the loop runs. What each batch tells the layer's delegate; both layers
  // report "resumed" and "main events cleared" from here, so that they report the same moments.
  // Never called once the queue is closed: they may hold what goes with the loop.
  void report_batches(std::function<void()> begin, std::function<void()> end);

  // Any thread. Drops every queued task; posting fails from now on.
  void close();
  bool closed() const;
  bool empty() const;

  void bind_main_thread();
  // Any thread.
  bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread.load(); }

 private:
  explicit TaskQueue(Wake wake);
  // Queues `task` after the tasks posted before it; false, dropping it, once the queue is closed.
  // Every task is bound to an owner (post_for(), post_while_alive()): a task bound to nothing
  // would run whatever had gone meanwhile.
  bool post(Task task);

  Wake m_wake;
  std::function<void()> m_batch_begins;
  std::function<void()> m_batch_ends;
  std::atomic<std::thread::id> m_main_thread;
  mutable std::mutex m_mutex;
  std::deque<Task> m_tasks;
  std::atomic<std::uint64_t> m_posted{0};
  bool m_wake_pending = false;
  bool m_closed = false;
};

}  // namespace cadenzo::platform
