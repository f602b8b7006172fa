// The answer-once rules that every layer inherits from SchemeResponder: at most one answer, none
// for a web view that has gone, and the hand-over to the main thread.

#include "platform/scheme.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace cadenzo::platform {
namespace {

// Counts what reaches the layer, and finishes on the main thread as a layer would.
class CountingResponder final : public SchemeResponder {
 public:
  struct Seen {
    std::atomic<int> impl_calls{0};
    std::vector<std::pair<int, bool>> finished;  // status, web view alive; main thread only
  };
  CountingResponder(std::shared_ptr<TaskQueue> queue, std::shared_ptr<const Liveness> webview,
                    std::shared_ptr<Seen> seen)
      : SchemeResponder(std::move(queue), std::move(webview)), m_seen(std::move(seen)) {}

 protected:
  void respond_impl(SchemeResponse response) override {
    ++m_seen->impl_calls;
    on_main_thread([seen = m_seen, status = response.status](bool alive) {
      seen->finished.emplace_back(status, alive);
    });
  }

 private:
  std::shared_ptr<Seen> m_seen;
};

class SchemeResponderTest : public ::testing::Test {
 protected:
  std::unique_ptr<CountingResponder> responder() {
    return std::make_unique<CountingResponder>(queue, webview, seen);
  }
  static SchemeResponse status(int code) {
    SchemeResponse response;
    response.status = code;
    return response;
  }

  // This thread is the main thread; the queue is drained by hand.
  std::shared_ptr<TaskQueue> queue = TaskQueue::create(nullptr);
  std::shared_ptr<Liveness> webview = std::make_shared<Liveness>();
  std::shared_ptr<CountingResponder::Seen> seen = std::make_shared<CountingResponder::Seen>();
};

TEST_F(SchemeResponderTest, OnlyTheFirstOfManyAnswersFromManyThreadsCounts) {
  auto r = responder();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&r, i] { r->respond(status(200 + i)); });
  for (auto& thread : threads)
    thread.join();
  r->respond(status(500));
  queue->drain();
  EXPECT_EQ(seen->impl_calls, 1);
  ASSERT_EQ(seen->finished.size(), 1u);
  EXPECT_TRUE(seen->finished.front().second);
}

TEST_F(SchemeResponderTest, AnAnswerOnTheMainThreadIsHandedOverAtOnce) {
  responder()->respond(status(201));
  EXPECT_EQ(seen->finished, (std::vector<std::pair<int, bool>>{{201, true}}));
}

TEST_F(SchemeResponderTest, AnswersForAWebViewThatHasGoneAreDropped) {
  // Gone before the answer: the layer never sees it.
  auto before = responder();
  webview->end();
  before->respond(status(200));
  EXPECT_EQ(seen->impl_calls, 0);

  // Gone while the answer travels from a worker: the main thread learns it on arrival.
  webview = std::make_shared<Liveness>();
  auto travelling = responder();
  std::thread([&] { travelling->respond(status(202)); }).join();
  travelling.reset();  // the responder may go before its answer arrives
  webview->end();
  queue->drain();
  EXPECT_EQ(seen->finished, (std::vector<std::pair<int, bool>>{{202, false}}));
}

TEST_F(SchemeResponderTest, AnAnswerDroppedWithTheLoopStillFinishesOnce) {
  auto r = responder();
  std::thread([&] { r->respond(status(203)); }).join();
  queue->close();  // the queued hand-over is dropped with the loop
  std::thread([&] { responder()->respond(status(204)); }).join();  // posting fails
  EXPECT_EQ(seen->finished, (std::vector<std::pair<int, bool>>{{203, false}, {204, false}}));
}

}  // namespace
}  // namespace cadenzo::platform
