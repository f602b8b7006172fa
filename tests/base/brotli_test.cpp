#include "base/brotli.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace cadenzo {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(Brotli, RoundTripsAndChecksTheAnnouncedSize) {
  std::string text(5000, 'x');
  text += "tail";
  auto compressed = compress(text);
  auto decoded = brotli_decompress(compressed, text.size());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);

  EXPECT_FALSE(brotli_decompress(compressed, text.size() - 1).ok());
  EXPECT_FALSE(brotli_decompress(compressed, text.size() + 1).ok());
}

TEST(Brotli, DamagedStreamIsAnError) {
  auto compressed = compress("hello hello hello hello");
  compressed.resize(compressed.size() / 2);
  EXPECT_FALSE(brotli_decompress(compressed, 23).ok());
}

}  // namespace
}  // namespace cadenzo
