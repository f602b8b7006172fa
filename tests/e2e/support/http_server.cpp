#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace cadenzo::testing {
namespace {

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the end of an HTTP head with a time limit; `rest` gets what came after it.
bool read_head(int fd, std::string& head, std::string& rest, int timeout_ms) {
  std::string data;
  char buffer[8192];
  while (true) {
    if (const auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      head = data.substr(0, end);
      rest = data.substr(end + 4);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0)
      return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// The Content-Length of `head`, 0 when it has none.
std::uint64_t content_length(const std::string& head) {
  std::string lower = head;
  for (auto& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto pos = lower.find("content-length:");
  return pos == std::string::npos ? 0 : std::stoull(lower.substr(pos + 15));
}

// Reads the next piece of a body of `length` bytes into `buffer`, first from what came with the
// head (`rest`); 0 once `consumed` reaches `length`, or when the peer stops or stays silent.
std::size_t read_body_piece(int fd, std::string& rest, std::uint64_t length,
                            std::uint64_t& consumed, char* buffer, std::size_t size,
                            int timeout_ms) {
  if (consumed >= length)
    return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, length - consumed));
  std::size_t n = 0;
  if (!rest.empty()) {
    n = std::min(want, rest.size());
    std::memcpy(buffer, rest.data(), n);
    rest.erase(0, n);
  } else {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0)
      return 0;
    const ssize_t got = ::recv(fd, buffer, want, 0);
    if (got <= 0)
      return 0;
    n = static_cast<std::size_t>(got);
  }
  consumed += n;
  return n;
}

// Reads one HTTP message (head and Content-Length body) with a time limit. A body cut short by
// the peer is taken as it is.
bool read_message(int fd, std::string& head, std::string& body, int timeout_ms) {
  std::string rest;
  if (!read_head(fd, head, rest, timeout_ms))
    return false;
  const std::uint64_t length = content_length(head);
  std::uint64_t consumed = 0;
  char buffer[8192];
  body.clear();
  while (std::size_t n =
             read_body_piece(fd, rest, length, consumed, buffer, sizeof buffer, timeout_ms))
    body.append(buffer, n);
  return true;
}

}  // namespace

HttpServer::HttpServer(int port) {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listen_fd, 64);
  socklen_t size = sizeof address;
  ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  ::shutdown(m_listen_fd, SHUT_RDWR);
  ::close(m_listen_fd);
  m_thread.join();
  for (auto& worker : m_workers)
    worker.thread.join();
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpServer::route(const std::string& path, HttpResponse response) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(response);
}

void HttpServer::serve() {
  while (true) {
    pollfd p{m_listen_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 200);
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping)
        return;
    }
    if (ready <= 0)
      continue;
    int fd = ::accept(m_listen_fd, nullptr, nullptr);
    if (fd < 0)
      continue;
    // One thread per connection: engines open speculative connections that never speak.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_workers, [](Worker& worker) {
      if (!worker.done->load())
        return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([this, fd, done] {
                           handle(fd);
                           ::close(fd);
                           done->store(true);
                         }),
                         done});
  }
}

void HttpServer::receive(const std::string& path, BodyHandler handler) {
  std::lock_guard lock(m_mutex);
  m_body_handlers[path] = std::move(handler);
}

void HttpServer::handle(int fd) {
  constexpr int kTimeoutMs = 5000;
  std::string head, rest;
  if (!read_head(fd, head, rest, kTimeoutMs))
    return;
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  const std::string path = target.substr(0, target.find('?'));
  const std::uint64_t length = content_length(head);
  std::uint64_t consumed = 0;
  BodyHandler body_handler;
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_body_handlers.find(path); it != m_body_handlers.end())
      body_handler = it->second;
  }
  HttpResponse response{404, "text/plain", "not found", {}};
  if (body_handler) {
    response = body_handler(target, length, [&](char* buffer, std::size_t size) {
      return read_body_piece(fd, rest, length, consumed, buffer, size, kTimeoutMs);
    });
  } else {
    // The body is read, and dropped: nothing here answers from it.
    char buffer[8192];
    while (read_body_piece(fd, rest, length, consumed, buffer, sizeof buffer, kTimeoutMs)) {
    }
  }
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(target);
    if (body_handler) {
      // answered from the body, above
    } else if (auto it = m_routes.find(path); it != m_routes.end()) {
      response = it->second;
    } else if (path == "/report") {
      response = {204, "text/plain", "", {{"Access-Control-Allow-Origin", "*"}}};
    }
  }
  m_cv.notify_all();
  std::this_thread::sleep_for(response.delay);
  std::ostringstream out;
  out << "HTTP/1.1 " << response.status << " X\r\nContent-Type: " << response.content_type
      << "\r\nContent-Length: " << response.body.size()
      << "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers)
    out << name << ": " << value << "\r\n";
  out << "\r\n" << response.body;
  send_all(fd, out.str());
}

std::string HttpServer::wait_for(const std::function<bool(const std::string&)>& match,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  std::string found;
  m_cv.wait_for(lock, timeout, [&] {
    for (const auto& request : m_requests)
      if (match(request)) {
        found = request;
        return true;
      }
    return false;
  });
  return found;
}

std::string HttpServer::wait_for_prefix(const std::string& prefix,
                                        std::chrono::milliseconds timeout) {
  return wait_for([&](const std::string& r) { return r.starts_with(prefix); }, timeout);
}

bool HttpServer::wait_for_count(const std::string& prefix, std::size_t count,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_cv.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& request : m_requests)
      seen += request.starts_with(prefix);
    return seen >= count;
  });
}

std::vector<std::string> HttpServer::requests() {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

ClientResponse http_request(int port, const std::string& method, const std::string& target,
                            const std::string& body) {
  ClientResponse result;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return result;
  }
  std::ostringstream out;
  out << method << " " << target << " HTTP/1.1\r\nHost: 127.0.0.1:" << port
      << "\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
      << "\r\nConnection: close\r\n\r\n"
      << body;
  std::string head, response_body;
  if (send_all(fd, out.str()) && read_message(fd, head, response_body, 60000)) {
    std::istringstream line(head);
    std::string version;
    line >> version >> result.status;
    result.body = response_body;
  }
  ::close(fd);
  return result;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace cadenzo::testing
