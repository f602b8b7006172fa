#include "platform/scheme.hpp"

namespace cadenzo::platform {

SchemeResponder::SchemeResponder(std::shared_ptr<TaskQueue> main_thread,
                                 std::shared_ptr<const Liveness> webview)
    : m_main_thread(std::move(main_thread)), m_webview(std::move(webview)) {}

void SchemeResponder::respond(SchemeResponse response) {
  if (m_answered.exchange(true))
    return;
  if (!m_webview->alive())
    return;
  respond_impl(std::move(response));
}

namespace {

// Calls `finish` once: with the web view's liveness when run, with false when dropped unrun.
class MainThreadFinish {
 public:
  MainThreadFinish(std::function<void(bool)> finish, std::shared_ptr<const Liveness> webview)
      : m_finish(std::move(finish)), m_webview(std::move(webview)) {}
  MainThreadFinish(const MainThreadFinish&) = delete;
  MainThreadFinish& operator=(const MainThreadFinish&) = delete;
  ~MainThreadFinish() {
    if (m_finish)
      m_finish(false);
  }
  void run() {
    auto finish = std::move(m_finish);
    m_finish = nullptr;
    finish(m_webview->alive());
  }

 private:
  std::function<void(bool)> m_finish;
  std::shared_ptr<const Liveness> m_webview;
};

}  // namespace

void SchemeResponder::on_main_thread(std::function<void(bool webview_alive)> finish) const {
  if (m_main_thread->is_main_thread()) {
    finish(m_webview->alive());
    return;
  }
  auto pending = std::make_shared<MainThreadFinish>(std::move(finish), m_webview);
  // When posting fails, `pending` goes at the end of this call and finishes with false here.
  m_main_thread->post([pending] { pending->run(); });
}

}  // namespace cadenzo::platform
