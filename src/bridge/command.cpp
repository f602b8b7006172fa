#include "bridge/command.hpp"

namespace cadenzo::bridge {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ignoring_ascii_case(key, name))
      return &value;
  return nullptr;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (text.starts_with("+"))
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(static_cast<unsigned char>(c)))
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull)
      return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void Responder::respond(CommandResponse response) {
  Reply reply;
  {
    std::lock_guard lock(m_mutex);
    reply = std::move(m_reply);
    m_reply = nullptr;
  }
  if (reply)
    reply(std::move(response));
}

bool Responder::answered() const {
  std::lock_guard lock(m_mutex);
  return !m_reply;
}

}  // namespace cadenzo::bridge
