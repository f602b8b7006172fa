#include "config/assets.hpp"

#include "base/brotli.hpp"

namespace cadenzo::embedded {
std::span<const EmbeddedFile> frontend_files();
std::span<const EmbeddedFile> icon_files();
}  // namespace cadenzo::embedded

namespace cadenzo::config {

AssetTable AssetTable::compiled_in() {
  return AssetTable(embedded::frontend_files());
}

const EmbeddedFile* AssetTable::find(std::string_view key) const {
  for (const auto& file : m_files)
    if (file.key == key)
      return &file;
  return nullptr;
}

std::optional<Result<std::vector<std::uint8_t>>> AssetTable::get(std::string_view key) const {
  const EmbeddedFile* file = find(key);
  if (!file)
    return std::nullopt;
  if (!file->brotli)
    return Result<std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>(file->bytes.begin(), file->bytes.end()));
  return brotli_decompress(file->bytes, file->decoded_size);
}

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> keys;
  for (const auto& file : m_files)
    keys.push_back(file.key);
  return keys;
}

RgbaImage default_window_icon() {
  const auto& icon = embedded::icon_files()[0];
  return {32, 32, icon.bytes};
}

}  // namespace cadenzo::config
