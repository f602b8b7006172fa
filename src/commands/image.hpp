#pragma once

// Images handed to pages: raw RGBA records kept in resource tables, and the ways a page may
// describe an image in a command.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::commands {

using shell::Resource;
using shell::ResourceId;
using shell::ResourceTable;

class Image final : public Resource {
 public:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : m_rgba(std::move(rgba)), m_width(width), m_height(height) {}
  const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }

 private:
  std::vector<std::uint8_t> m_rgba;  // four bytes a pixel; the count is not checked
  std::uint32_t m_width;
  std::uint32_t m_height;
};

// What a description in none of the forms below answers.
inline constexpr const char* kNotAnImageError =
    "data did not match any variant of untagged enum JsonImage";

// Reads an image description: a file path or encoded bytes (refused: no image formats are
// decoded), the rid of an image in `table`, or {rgba, width, height}.
Result<std::shared_ptr<Image>> image_from_description(const Json& description,
                                                      const ResourceTable& table);

}  // namespace cadenzo::commands
