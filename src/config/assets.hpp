#pragma once

// The front-end files compiled into the program, served by the application's own URL scheme.
// They are stored Brotli-compressed and decoded on every lookup; the table itself never changes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded_file.hpp"
#include "base/result.hpp"

namespace cadenzo::config {

class AssetTable {
 public:
  // The table compiled into this program.
  static AssetTable compiled_in();
  explicit AssetTable(std::span<const EmbeddedFile> files) : m_files(files) {}

  // Keys start with "/" ("/index.html").
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The decoded bytes, nullopt for an unknown key, an error when the stored data is damaged.
  std::optional<Result<std::vector<std::uint8_t>>> get(std::string_view key) const;
  std::vector<std::string_view> keys() const;

  // Content-security-policy hashes of inline scripts and styles; both empty in this build.
  const std::vector<std::string>& script_hashes() const { return m_no_hashes; }
  const std::vector<std::string>& style_hashes() const { return m_no_hashes; }

 private:
  const EmbeddedFile* find(std::string_view key) const;

  std::span<const EmbeddedFile> m_files;
  std::vector<std::string> m_no_hashes;
};

// The default window icon: 32 x 32 pixels of raw RGBA.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};
RgbaImage default_window_icon();

}  // namespace cadenzo::config
