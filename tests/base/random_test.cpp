#include "base/random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace cadenzo {
namespace {

TEST(Random, FillsEveryByteAndDiffersBetweenDraws) {
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_TRUE(fill_random(a).ok());
  ASSERT_TRUE(fill_random(b).ok());
  EXPECT_NE(a, b);
}

// A source that hands out at most 3 bytes per call, so short reads must be stitched together.
long short_reads(void* buffer, std::size_t length) {
  std::size_t n = length < 3 ? length : 3;
  std::memset(buffer, 0xAB, n);
  return static_cast<long>(n);
}

long failing_source(void*, std::size_t) {
  errno = EIO;
  return -1;
}

class RandomSourceTest : public ::testing::Test {
 protected:
  void TearDown() override { set_random_source_for_testing(nullptr); }
};

TEST_F(RandomSourceTest, ShortReadsAreRetriedUntilFull) {
  set_random_source_for_testing(&short_reads);
  std::array<std::uint8_t, 16> out{};
  ASSERT_TRUE(fill_random(out).ok());
  for (auto byte : out)
    EXPECT_EQ(byte, 0xAB);
}

TEST_F(RandomSourceTest, FailingSourceIsAnErrorNotZeroBytes) {
  set_random_source_for_testing(&failing_source);
  std::array<std::uint8_t, 16> out{};
  auto result = fill_random(out);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("random source failed"), std::string::npos);
}

TEST_F(RandomSourceTest, RandomU32AbortsLoudlyWhenTheSourceFails) {
  EXPECT_DEATH(
      {
        set_random_source_for_testing(&failing_source);
        (void)random_u32_or_die();
      },
      "random source failed");
}

}  // namespace
}  // namespace cadenzo
