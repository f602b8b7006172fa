#include "bridge/channel.hpp"

#include "bridge/protocol.hpp"

namespace cadenzo::bridge {

std::uint32_t ChannelDataQueue::insert(ChannelPayload payload) {
  const std::uint32_t id = m_next_id.fetch_add(1);
  std::lock_guard lock(m_mutex);
  m_entries[id] = std::move(payload);
  return id;
}

std::optional<ChannelPayload> ChannelDataQueue::take(std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(id);
  if (it == m_entries.end())
    return std::nullopt;
  ChannelPayload payload = std::move(it->second);
  m_entries.erase(it);
  return payload;
}

Channel::Channel(std::uint32_t callback, std::string webview_label,
                 std::shared_ptr<ChannelDataQueue> queue, ScriptSink sink)
    : m_state(std::make_shared<State>()) {
  m_state->callback = callback;
  m_state->webview_label = std::move(webview_label);
  m_state->queue = std::move(queue);
  m_state->sink = std::move(sink);
}

Channel::State::~State() {
  sink(webview_label, protocol::channel_end_script(callback, counter.load()));
}

void Channel::send_json(const std::string& json_text) const {
  const std::uint64_t index = m_state->counter.fetch_add(1);
  if (json_text.size() < kInlineJsonLimit) {
    m_state->sink(m_state->webview_label,
                  protocol::channel_message_script(m_state->callback, json_text, index));
    return;
  }
  const auto id = m_state->queue->insert({false, json_text, {}});
  m_state->sink(m_state->webview_label,
                protocol::channel_fetch_script(m_state->callback, id, index));
}

void Channel::send_bytes(Bytes bytes) const {
  const std::uint64_t index = m_state->counter.fetch_add(1);
  if (bytes.size() < kInlineRawLimit) {
    m_state->sink(m_state->webview_label,
                  protocol::channel_bytes_script(m_state->callback, bytes, index));
    return;
  }
  const auto id = m_state->queue->insert({true, {}, std::move(bytes)});
  m_state->sink(m_state->webview_label,
                protocol::channel_fetch_script(m_state->callback, id, index));
}

Result<std::uint32_t> parse_channel_value(const std::string& value) {
  constexpr std::string_view prefix = protocol::kChannelValuePrefix;
  std::optional<std::uint32_t> id;
  if (value.starts_with(prefix)) {
    std::string_view digits = std::string_view(value).substr(prefix.size());
    // Only plain digits: "+" and signs are not part of the channel form.
    if (!digits.empty() && digits.front() != '+')
      id = parse_u32_decimal(digits);
  }
  if (!id)
    return make_error("invalid channel value `" + value +
                      "`, expected a string in the `__CHANNEL__:ID` format");
  return *id;
}

}  // namespace cadenzo::bridge
