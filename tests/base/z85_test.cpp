#include "base/z85.hpp"

#include <gtest/gtest.h>

#include <array>

namespace cadenzo {
namespace {

TEST(Z85, PublishedHelloWorldVector) {
  const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  auto decoded = z85_decode("HelloWorld");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));
}

TEST(Z85, ExtremesAndSixteenBytesGiveTwentyCharacters) {
  std::array<std::uint8_t, 4> zero{}, ones = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(zero), "00000");
  EXPECT_EQ(z85_encode(ones), "%nSc0");
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i * 17);
  auto text = z85_encode(key);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  auto round = z85_decode(*text);
  ASSERT_TRUE(round);
  EXPECT_TRUE(std::equal(round->begin(), round->end(), key.begin(), key.end()));
}

TEST(Z85, RejectsBadLengthsAndCharacters) {
  std::array<std::uint8_t, 5> five{};
  EXPECT_FALSE(z85_encode(five));
  EXPECT_FALSE(z85_decode("Hell"));
  EXPECT_FALSE(z85_decode("Hell\""));
  EXPECT_FALSE(z85_decode("%%%%%"));  // above 2^32 - 1
}

}  // namespace
}  // namespace cadenzo
