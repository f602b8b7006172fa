#include "shell/window_geometry.hpp"

#include <gtest/gtest.h>

namespace cadenzo::shell {
namespace {

std::vector<platform::Screen> two_screens() {
  platform::Screen primary{"primary", {{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}, 1.0};
  platform::Screen right{"right", {{1440, 0}, {1000, 800}}, {{1440, 0}, {1000, 800}}, 2.0};
  return {primary, right};
}

TEST(WindowGeometry, RecordSizeIsClampedAndPositionConvertedToBottomLeft) {
  config::WindowConfig record;
  record.width = 300;
  record.height = 5000;
  record.min_width = 400;
  record.max_height = 700;
  record.x = 1500;
  record.y = 200;
  auto options = window_options_from(record, two_screens());
  EXPECT_EQ(options.content_size, (platform::SizeF{400, 700}));
  ASSERT_TRUE(options.frame_top_left);
  EXPECT_EQ(*options.frame_top_left, (platform::PointF{1500, 700}));
  EXPECT_EQ(screen_for(record, two_screens())->name, "right");

  record.x.reset();
  EXPECT_FALSE(window_options_from(record, two_screens()).frame_top_left);
  EXPECT_EQ(screen_for(record, two_screens())->name, "primary");
}

TEST(WindowGeometry, PhysicalFactsRoundAndMeasureFromThePrimaryTopLeft) {
  platform::WindowState state;
  state.frame = {{100.3, 200}, {400.25, 328}};
  state.content_rect = {{100.3, 200}, {400.25, 300}};
  state.scale_factor = 2.0;
  auto facts = window_facts(state, std::nullopt, 900);
  EXPECT_EQ(facts.outer_size, (PhysicalSize{801, 656}));  // 800.5 rounds away from zero
  EXPECT_EQ(facts.inner_size, (PhysicalSize{801, 600}));
  EXPECT_EQ(facts.outer_position, (PhysicalPosition{201, 744}));  // (900 - 528) * 2
  EXPECT_EQ(facts.inner_position, (PhysicalPosition{201, 800}));  // (900 - 500) * 2
  // A single web view's frame decides the inner size.
  auto with_webview = window_facts(state, platform::RectF{{0, 0}, {10, 20}}, 900);
  EXPECT_EQ(with_webview.inner_size, (PhysicalSize{20, 40}));
}

TEST(WindowGeometry, ScaleFactorMustBePositiveAndFinite) {
  EXPECT_EQ(checked_scale_factor(1.5), 1.5);
  EXPECT_DEATH(checked_scale_factor(0.0), "not a positive finite number");
  EXPECT_DEATH(checked_scale_factor(std::numeric_limits<double>::quiet_NaN()),
               "not a positive finite number");
}

}  // namespace
}  // namespace cadenzo::shell
