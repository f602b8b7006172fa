#pragma once

// Requests of a web view to one of its custom URL schemes ("orrin", "ipc"), and the one answer
// each may get.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.hpp"

namespace cadenzo::platform {

struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one scheme request. The rules every layer keeps live here, not in the layers:
// - respond() may be called from any thread; only the first call counts, later ones do nothing.
// - An answer for a web view that is gone (its window closed, or its PlatformWebView destroyed)
//   is dropped, whether the web view went before respond() or while the answer travelled to the
//   main thread.
// - Destroying a responder without answering leaves the request pending for as long as its web
//   view lives: the page sees neither an answer nor an error. The invoke-key check relies on
//   that to give a request with a wrong key no answer at all.
// A responder may be destroyed on any thread and may outlive its web view and its platform.
class SchemeResponder {
 public:
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  virtual ~SchemeResponder() = default;

  // Any thread. Hands `response` to the web view that asked, at most once.
  void respond(SchemeResponse response);

 protected:
  // `main_thread` is the loop's queue; `webview` ends when the web view goes.
  SchemeResponder(std::shared_ptr<TaskQueue> main_thread, std::shared_ptr<const Liveness> webview);

  // The layer's part: hand `response` to the engine. Called at most once, on the thread that
  // called respond(), and only while the web view was alive at that moment. Engines take
  // answers on the main thread, so implementations pass their work to on_main_thread().
  virtual void respond_impl(SchemeResponse response) = 0;

  // Runs `finish` exactly once: on the main thread (at once when called there) with whether the
  // web view still lives at that moment, or with false wherever the task is dropped when the
  // loop has ended. `finish` must own everything it needs: the responder may be gone by then.
  void on_main_thread(OnceFunction<void(bool webview_alive)> finish) const;

 private:
  std::shared_ptr<TaskQueue> m_main_thread;
  std::shared_ptr<const Liveness> m_webview;
  std::atomic<bool> m_answered{false};
};

}  // namespace cadenzo::platform
