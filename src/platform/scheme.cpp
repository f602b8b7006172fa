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

void SchemeResponder::on_main_thread(OnceFunction<void(bool webview_alive)> finish) const {
  m_main_thread->post_for(m_webview, std::move(finish), OnMainThread::RunNow);
}

}  // namespace cadenzo::platform
