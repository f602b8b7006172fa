#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for end-to-end tests, and a matching blocking client.
// Every request's target ("/path?query") is recorded so that pages can report back by fetching
// "/report?...".

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cadenzo::testing {

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // How long the answer waits after the request came in, as a slow server's does.
  std::chrono::milliseconds delay{0};
};

class HttpServer {
 public:
  // Listens on `port` of 127.0.0.1, or on a free port when it is 0.
  explicit HttpServer(int port = 0);
  ~HttpServer();

  int port() const { return m_port; }
  std::string url(const std::string& path = "/") const;
  // Pages served by path (without query); unknown paths answer 404, "/report" answers 204.
  void route(const std::string& path, HttpResponse response);
  // Reads the body of a request: fills `buffer` with up to `size` bytes of it and gives their
  // count, 0 at its end (or when the peer stops or stays silent for 5 s).
  using BodyReader = std::function<std::size_t(char* buffer, std::size_t size)>;
  // Answers requests to `path` (without query) from `handler`, called on the connection's thread
  // with the request target, the body's Content-Length and a reader of the body, so that a large
  // upload is checked as it arrives instead of being held. The request is recorded once the
  // handler returns.
  using BodyHandler = std::function<HttpResponse(const std::string& target, std::uint64_t length,
                                                 const BodyReader& read)>;
  void receive(const std::string& path, BodyHandler handler);
  // Waits until a recorded request target satisfies `match`; returns it, or "" on timeout.
  std::string wait_for(const std::function<bool(const std::string&)>& match,
                       std::chrono::milliseconds timeout);
  std::string wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout);
  // Waits until at least `count` requests start with `prefix`.
  bool wait_for_count(const std::string& prefix, std::size_t count,
                      std::chrono::milliseconds timeout);
  std::vector<std::string> requests();

 private:
  void serve();
  void handle(int fd);

  int m_listen_fd = -1;
  int m_port = 0;
  std::thread m_thread;
  // Connection threads, with whether each has finished; finished ones are joined as new
  // connections come, so that a benchmark's tens of thousands of requests do not pile up threads
  // until the system refuses more.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::string, HttpResponse> m_routes;
  std::map<std::string, BodyHandler> m_body_handlers;
  std::vector<std::string> m_requests;
  bool m_stopping = false;
};

struct ClientResponse {
  int status = 0;
  std::string body;
};

// One request to 127.0.0.1:port; status 0 when the connection fails.
ClientResponse http_request(int port, const std::string& method, const std::string& target,
                            const std::string& body = "");

// A port that was free a moment ago.
int free_port();

}  // namespace cadenzo::testing
