#pragma once

// A small fixed pool of worker threads for asynchronous command bodies and scheme answers.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cadenzo {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  // Runs the tasks already queued, then joins the workers.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. Tasks start in submission order; they may finish in any order.
  void submit(std::function<void()> task);

  // The process-wide pool, created on first use.
  static ThreadPool& shared();

 private:
  void work();

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace cadenzo
