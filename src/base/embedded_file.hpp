#pragma once

// A file compiled into the program by tools/embed_files. Brotli-compressed files keep their
// decoded size so that the reader can size its buffer once and check the result.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cadenzo {

struct EmbeddedFile {
  std::string_view key;
  std::span<const std::uint8_t> bytes;
  std::size_t decoded_size;
  bool brotli;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

}  // namespace cadenzo
