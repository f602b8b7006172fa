#pragma once

// Channels: native-to-page streams named "__CHANNEL__:{callback id}". Small payloads travel in
// the evaluated script; large ones wait in the ChannelDataQueue until the page fetches them with
// one scheme request. When the last holder of a channel lets go, the page gets the end message.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/command.hpp"

namespace cadenzo::bridge {

struct ChannelPayload {
  bool raw = false;
  std::string json;
  Bytes bytes;
};

class ChannelDataQueue {
 public:
  // Stores the payload under the next data id (wrapping) and returns the id.
  std::uint32_t insert(ChannelPayload payload);
  std::optional<ChannelPayload> take(std::uint32_t id);

 private:
  std::atomic<std::uint32_t> m_next_id{0};
  std::mutex m_mutex;
  std::unordered_map<std::uint32_t, ChannelPayload> m_entries;
};

// Evaluates a script in the named web view; callable from any thread, outcome ignored. Channels
// may outlive the application, so theirs is the runtime's script_sink(), which drops scripts once
// the application is gone.
using ScriptSink = std::function<void(const std::string& webview_label, const std::string& script)>;

class Channel {
 public:
  // Inline limits: JSON shorter than this many bytes, raw payloads with fewer bytes.
  static constexpr std::size_t kInlineJsonLimit = 8192;
  static constexpr std::size_t kInlineRawLimit = 1024;

  Channel(std::uint32_t callback, std::string webview_label,
          std::shared_ptr<ChannelDataQueue> queue, ScriptSink sink);

  std::uint32_t id() const { return m_state->callback; }
  void send_json(const std::string& json_text) const;
  // Taken by value: a payload handed over with std::move goes to the page without a copy.
  void send_bytes(Bytes bytes) const;

 private:
  struct State {
    std::uint32_t callback;
    std::string webview_label;
    std::shared_ptr<ChannelDataQueue> queue;
    ScriptSink sink;
    std::atomic<std::uint64_t> counter{0};
    ~State();
  };
  std::shared_ptr<State> m_state;
};

// Reads "__CHANNEL__:{u32}"; the error text is the invocation's whole rejection.
Result<std::uint32_t> parse_channel_value(const std::string& value);

}  // namespace cadenzo::bridge
