#pragma once

// From window records to native window options, and from native window state (points,
// bottom-left origin) to the facts pages read (physical pixels, top-left of the primary screen).

#include <cstdint>
#include <optional>
#include <vector>

#include "config/config.hpp"
#include "platform/platform.hpp"

namespace cadenzo::shell {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// Builds the native window options of a record: size clamped to its limits, its position (when
// given) converted from top-left logical coordinates of the primary screen, otherwise centred.
platform::WindowOptions window_options_from(const config::WindowConfig& record,
                                            const std::vector<platform::Screen>& screens);

// The screen a record's window opens on: the one containing its requested position, else the
// primary one. nullopt only when there is no screen at all.
std::optional<platform::Screen> screen_for(const config::WindowConfig& record,
                                           const std::vector<platform::Screen>& screens);

// The backing scale factor, checked: anything but a positive finite number is a fatal error.
double checked_scale_factor(double scale_factor);

PhysicalSize to_physical(platform::SizeF size, double scale_factor);
// Top-left of `rect` in physical pixels measured from the top-left of the primary screen, whose
// height in points is `primary_height`.
PhysicalPosition top_left_physical(platform::RectF rect, double primary_height,
                                   double scale_factor);

struct WindowFacts {
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  double scale_factor = 1.0;
};

// `single_webview_frame` is the frame of the window's only web view, when it has exactly one.
WindowFacts window_facts(const platform::WindowState& state,
                         std::optional<platform::RectF> single_webview_frame,
                         double primary_height);

}  // namespace cadenzo::shell
