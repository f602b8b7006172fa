#pragma once

// What travels on the command channel: decoded requests, bodies, answers, and the responder
// that makes sure each invocation is answered at most once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/ascii.hpp"
#include "base/json.hpp"

namespace cadenzo::bridge {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first header named `name`, compared without regard to case.
const std::string* find_header(const Headers& headers, std::string_view name);

// An unsigned 32-bit decimal: an optional "+", then one or more digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// What a command answers when the web view it came from is gone.
inline constexpr const char* kWebViewGoneError = "failed to acquire webview reference";

using CommandBody = std::variant<Json, Bytes>;

struct CommandRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string origin_url;
  CommandBody body;
  Headers headers;
  std::string invoke_key;
};

struct CommandResponse {
  enum class Kind { Json, Raw, Error };
  Kind kind = Kind::Json;
  std::string json;  // Json: the value's text; Error: the error value's text
  Bytes bytes;       // Raw

  static CommandResponse json_text(std::string text) { return {Kind::Json, std::move(text), {}}; }
  static CommandResponse raw(Bytes bytes) { return {Kind::Raw, {}, std::move(bytes)}; }
  static CommandResponse error_text(std::string_view message) {
    return {Kind::Error, json_string_literal(message), {}};
  }
};

// The answer handle of one invocation. Any thread may answer; only the first answer is sent,
// later ones are dropped.
class Responder {
 public:
  using Reply = std::function<void(CommandResponse)>;

  Responder(std::string webview_label, std::string command, std::uint32_t callback,
            std::uint32_t error, Reply reply)
      : m_webview_label(std::move(webview_label)),
        m_command(std::move(command)),
        m_callback(callback),
        m_error(error),
        m_reply(std::move(reply)) {}

  const std::string& webview_label() const { return m_webview_label; }
  const std::string& command() const { return m_command; }
  std::uint32_t callback() const { return m_callback; }
  std::uint32_t error() const { return m_error; }

  void respond(CommandResponse response);
  void resolve(const Json& value) { respond(CommandResponse::json_text(dump_json(value))); }
  void resolve_bytes(Bytes bytes) { respond(CommandResponse::raw(std::move(bytes))); }
  void reject(std::string_view message) { respond(CommandResponse::error_text(message)); }
  bool answered() const;

 private:
  std::string m_webview_label;
  std::string m_command;
  std::uint32_t m_callback;
  std::uint32_t m_error;
  mutable std::mutex m_mutex;
  Reply m_reply;
};

// One command as a module sees it: its own command name (the part after "|"), the body, the
// headers, where it came from, and how to answer.
struct Invocation {
  std::string webview_label;
  std::string window_label;
  std::string command;
  CommandBody body;
  Headers headers;
  std::shared_ptr<Responder> responder;
  // The page of the web view that sent the request, as EventHub::current_page() named it when
  // the request arrived: work that belongs to that page can tell when it has gone.
  std::uint64_t page = 0;
};

}  // namespace cadenzo::bridge
