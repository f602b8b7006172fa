#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace cadenzo {

// Decodes a complete Brotli stream whose decoded size is known in advance (the build records it
// beside every compressed file). A stream that decodes to any other size is an error.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t decoded_size);

}  // namespace cadenzo
