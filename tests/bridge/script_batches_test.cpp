#include "bridge/script_batches.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/main_thread.hpp"

namespace cadenzo::bridge {
namespace {

// The main thread over a real task queue that the test drains by hand: each evaluation is written
// to `log` as "webview: script".
class FakeMainThread final : public ScriptBatches::MainThreadSide {
 public:
  FakeMainThread(platform::TaskQueue& queue, std::shared_ptr<const platform::Liveness> owner,
                 std::vector<std::string>& log)
      : m_queue(queue), m_owner(std::move(owner)), m_log(log) {}
  bool queue(platform::OnceFunction<void()> task) override {
    return m_queue.post_while_alive(m_owner, std::move(task));
  }
  std::uint64_t queued() const override { return m_queue.posted(); }
  void evaluate_now(const std::string& webview, const std::string& script) const override {
    m_log.push_back(webview + ": " + script);
  }

 private:
  platform::TaskQueue& m_queue;
  const std::shared_ptr<const platform::Liveness> m_owner;
  std::vector<std::string>& m_log;
};

// Batches over the fake; what the main thread does is written to one log, so that the order of
// evaluations against other tasks shows.
class ScriptBatchesTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::TaskQueue> queue = platform::TaskQueue::create(nullptr);
  const std::shared_ptr<platform::Liveness> test = std::make_shared<platform::Liveness>();
  std::vector<std::string> log;
  FakeMainThread main_thread{*queue, test, log};
  ScriptBatches batches{main_thread};

  void post_marker(const std::string& text) {
    queue->post_while_alive(test, [this, text] { log.push_back(text); });
  }
};

TEST_F(ScriptBatchesTest, JoinsOnlyWhileNothingElseWasPostedAndKeepsTheOrder) {
  EXPECT_TRUE(batches.request("main", "a()"));
  EXPECT_TRUE(batches.request("main", "b()"));
  post_marker("answer");
  EXPECT_TRUE(batches.request("main", "c()"));
  EXPECT_TRUE(batches.request("other", "d()"));
  EXPECT_TRUE(batches.request("main", "e()"));  // "other" was posted in between
  queue->drain();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "main: " + ScriptBatches::join({"a()", "b()"}));
  EXPECT_EQ(log[1], "answer");
  EXPECT_EQ(log[2], "main: c()");  // alone: evaluated as it is
  EXPECT_EQ(log[3], "other: d()");
  EXPECT_EQ(log[4], "main: e()");

  // A batch that has started takes nothing more.
  log.clear();
  EXPECT_TRUE(batches.request("main", "f()"));
  queue->drain();
  EXPECT_TRUE(batches.request("main", "g()"));
  queue->drain();
  EXPECT_EQ(log, (std::vector<std::string>{"main: f()", "main: g()"}));
}

TEST_F(ScriptBatchesTest, ABatchStopsGrowingAtItsSizeLimit) {
  const std::string big(ScriptBatches::kMaxBatchBytes / 2 + 1, ' ');
  EXPECT_TRUE(batches.request("main", big));
  EXPECT_TRUE(batches.request("main", big));
  queue->drain();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "main: " + big);
}

TEST_F(ScriptBatchesTest, FailsOnceTheLoopHasEnded) {
  EXPECT_TRUE(batches.request("main", "a()"));
  queue->close();
  EXPECT_FALSE(batches.request("main", "b()"));
  EXPECT_FALSE(batches.request("other", "c()"));
  queue->drain();
  EXPECT_TRUE(log.empty());
}

// Several threads requesting while the main thread drains: every script runs exactly once, and
// each thread's scripts run in the order it requested them.
TEST_F(ScriptBatchesTest, RequestsFromManyThreadsRunOnceEachInEachThreadsOrder) {
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::string> scripts;  // main thread only: "main: " and the script
  FakeMainThread shared_main_thread{*queue, test, scripts};
  ScriptBatches shared{shared_main_thread};
  std::atomic<int> done = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(
            shared.request("main", "s(" + std::to_string(t) + "," + std::to_string(i) + ")"));
      ++done;
    });
  while (done < kThreads)
    queue->drain();
  for (auto& thread : threads)
    thread.join();
  queue->drain();

  std::vector<int> next(kThreads, 0);
  for (const auto& script : scripts) {
    for (std::size_t at = script.find("s("); at != std::string::npos;
         at = script.find("s(", at + 1)) {
      const int t = std::stoi(script.substr(at + 2));
      const int i = std::stoi(script.substr(script.find(',', at) + 1));
      ASSERT_EQ(i, next[t]) << "thread " << t;
      ++next[t];
    }
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(next[t], kPerThread);
}

}  // namespace
}  // namespace cadenzo::bridge
