#pragma once

// From window records to native window options, and from native window state (points,
// bottom-left origin) to the facts pages read (physical pixels, top-left of the primary screen).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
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

// ---- Screens as pages see them: physical pixels, top-left of the primary screen -------------

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

// The records pages read, in this key order: {width, height}, {x, y}, {position, size}; and a
// theme as its name, "light" or "dark".
OrderedJson size_json(const PhysicalSize& size);
OrderedJson position_json(const PhysicalPosition& position);
OrderedJson rect_json(const PhysicalRect& rect);
OrderedJson theme_json(platform::Theme theme);

// Every position and size of a screen is measured with that screen's own scale factor.
struct MonitorFacts {
  std::optional<std::string> name;  // absent when the system names the display nothing
  PhysicalRect frame;
  PhysicalRect work_area;
  double scale_factor = 1.0;
};

// The primary screen's height in points (the first screen's), 0 without screens.
double primary_height(const std::vector<platform::Screen>& screens);
MonitorFacts monitor_facts(const platform::Screen& screen, double primary_height);
// The screen whose physical rectangle contains (x, y); nullopt outside every screen, and for
// coordinates that are not finite.
std::optional<platform::Screen> screen_at_physical(const std::vector<platform::Screen>& screens,
                                                   double x, double y);
// The screen that holds the largest part of `frame` (global points); nullopt when no screen
// holds any of it.
std::optional<platform::Screen> screen_holding(const std::vector<platform::Screen>& screens,
                                               const platform::RectF& frame);

// A pointer position in physical pixels from the primary screen's top-left corner, measured
// with the primary screen's scale factor (1 without screens). Not rounded.
struct CursorPosition {
  double x = 0;
  double y = 0;
};
CursorPosition cursor_physical(platform::PointF point,
                               const std::vector<platform::Screen>& screens);

}  // namespace cadenzo::shell
