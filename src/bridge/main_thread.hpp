#pragma once

// The application's road to the main thread, for modules, the channel and the application
// itself. Everything crosses through the platform queue's post_for(), bound to the application's
// liveness: work that comes after the application has gone is told so and touches nothing of it.
// Nothing waits for the main thread: work is handed over, and answers go from there.

#include <memory>

#include "platform/platform.hpp"

namespace cadenzo::bridge {

class MainThread {
 public:
  explicit MainThread(platform::Platform& platform);

  // Any thread.
  bool is_main_thread() const { return m_queue->is_main_thread(); }
  // Any thread. Runs `task` on the main thread without waiting for it (at once when already
  // there), so that an answer read there costs no worker a wait and no second hop back. Exactly
  // once: task(true) on the main thread while the application runs, or task(false) where the task
  // is dropped, on any thread, when the loop ends or the application goes before it could run.
  void post(platform::OnceFunction<void(bool running)> task);
  // Any thread. Queues `task` behind everything posted before it, even from the main thread; it
  // runs only while the application runs. False when the loop has ended.
  bool queue(platform::OnceFunction<void()> task);

  // What queue() does, from a copy that holds no pointer to this object, for whatever may outlive
  // the application on another thread.
  class Handle {
   public:
    bool queue(platform::OnceFunction<void()> task) const;

   private:
    friend class MainThread;
    // Shared by both queue()s: binds `task` to `alive` so that it runs only while it holds.
    static bool queue_while_alive(platform::TaskQueue& queue,
                                  std::shared_ptr<const platform::Liveness> alive,
                                  platform::OnceFunction<void()> task);
    std::shared_ptr<platform::TaskQueue> m_queue;
    std::shared_ptr<const platform::Liveness> m_liveness;
  };
  Handle handle() const;

  // Main thread, first when the application is taken apart: posted work is told that it has
  // gone.
  void end() { m_liveness->end(); }

 private:
  std::shared_ptr<platform::TaskQueue> m_queue;
  const std::shared_ptr<platform::Liveness> m_liveness = std::make_shared<platform::Liveness>();
};

}  // namespace cadenzo::bridge
