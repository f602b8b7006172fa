#pragma once

// Z85 (ZeroMQ RFC 32): four bytes, read as one big-endian number, become five characters,
// most significant digit first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cadenzo {

// The input length must be a multiple of four; anything else yields nullopt.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace cadenzo
