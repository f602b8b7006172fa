// The script-message transport: a JSON text posted by a page, decoded into a command request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/transports.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = cadenzo::bridge::decode_message(text);
  if (!request) {
    if (request.error().message.empty())
      std::abort();
    return 0;
  }
  // Only valid header names and visible values get through to the command.
  for (const auto& [name, value] : request->headers)
    if (!cadenzo::bridge::is_header_name(name) || !cadenzo::is_visible_ascii(value))
      std::abort();
  return 0;
}
