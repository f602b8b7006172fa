#include "bridge/channel.hpp"

#include "bridge/init_scripts.hpp"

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
  sink(webview_label, "window.__ORRIN_INTERNALS__.runCallback(" + std::to_string(callback) +
                          ", { end: true, index: " + std::to_string(counter.load()) + " })");
}

namespace {

std::string run_callback(std::uint32_t callback, const std::string& object) {
  return "window.__ORRIN_INTERNALS__.runCallback(" + std::to_string(callback) + ", " + object + ")";
}

std::string fetch_script(std::uint32_t callback, std::uint32_t data_id, std::uint64_t index) {
  return std::string("window.__ORRIN_INTERNALS__.invoke('") + kChannelFetchCommand +
         "', null, { headers: { 'Orrin-Channel-Id': '" + std::to_string(data_id) +
         "' } }).then((response) => window.__ORRIN_INTERNALS__.runCallback(" +
         std::to_string(callback) + ", { message: response, index: " + std::to_string(index) +
         " })).catch(console.error)";
}

}  // namespace

void Channel::send_json(const std::string& json_text) const {
  const std::uint64_t index = m_state->counter.fetch_add(1);
  if (json_text.size() < kInlineJsonLimit) {
    m_state->sink(m_state->webview_label,
                  run_callback(m_state->callback, "{ message: " + json_text +
                                                      ", index: " + std::to_string(index) + " }"));
    return;
  }
  const auto id = m_state->queue->insert({false, json_text, {}});
  m_state->sink(m_state->webview_label, fetch_script(m_state->callback, id, index));
}

void Channel::send_bytes(const Bytes& bytes) const {
  const std::uint64_t index = m_state->counter.fetch_add(1);
  if (bytes.size() < kInlineRawLimit) {
    m_state->sink(
        m_state->webview_label,
        run_callback(m_state->callback, "{ message: new Uint8Array(" + dump_json(Json(bytes)) +
                                            ").buffer, index: " + std::to_string(index) + " }"));
    return;
  }
  const auto id = m_state->queue->insert({true, {}, bytes});
  m_state->sink(m_state->webview_label, fetch_script(m_state->callback, id, index));
}

Result<std::uint32_t> parse_channel_value(const std::string& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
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
