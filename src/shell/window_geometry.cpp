#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cadenzo::shell {

OrderedJson size_json(const PhysicalSize& size) {
  OrderedJson json;
  json["width"] = size.width;
  json["height"] = size.height;
  return json;
}

OrderedJson position_json(const PhysicalPosition& position) {
  OrderedJson json;
  json["x"] = position.x;
  json["y"] = position.y;
  return json;
}

OrderedJson rect_json(const PhysicalRect& rect) {
  OrderedJson json;
  json["position"] = position_json(rect.position);
  json["size"] = size_json(rect.size);
  return json;
}

OrderedJson theme_json(platform::Theme theme) {
  return theme == platform::Theme::Dark ? "dark" : "light";
}

std::optional<platform::Screen> screen_for(const config::WindowConfig& record,
                                           const std::vector<platform::Screen>& screens) {
  if (screens.empty())
    return std::nullopt;
  if (record.x && record.y) {
    // The record measures from the top-left of the primary screen; screens use bottom-left.
    const double primary_height = screens.front().frame.size.height;
    platform::PointF point{*record.x, primary_height - *record.y};
    for (const auto& screen : screens)
      if (screen.frame.contains(point))
        return screen;
  }
  return screens.front();
}

platform::WindowOptions window_options_from(const config::WindowConfig& record,
                                            const std::vector<platform::Screen>& screens) {
  platform::WindowOptions o;
  o.title = record.title;
  double width = record.width, height = record.height;
  if (record.min_width)
    width = std::max(width, *record.min_width);
  if (record.min_height)
    height = std::max(height, *record.min_height);
  if (record.max_width)
    width = std::min(width, *record.max_width);
  if (record.max_height)
    height = std::min(height, *record.max_height);
  o.content_size = {width, height};
  if (record.min_width || record.min_height)
    o.min_content_size =
        platform::SizeF{record.min_width.value_or(0), record.min_height.value_or(0)};
  if (record.max_width || record.max_height)
    o.max_content_size =
        platform::SizeF{record.max_width.value_or(1e7), record.max_height.value_or(1e7)};
  if (record.x && record.y && !record.center && !screens.empty()) {
    // (x, y) is measured down from the primary screen's top-left corner.
    const double primary_height = screens.front().frame.size.height;
    o.frame_top_left = platform::PointF{*record.x, primary_height - *record.y};
  }
  o.resizable = record.resizable;
  o.minimizable = record.minimizable;
  o.maximizable = record.maximizable;
  o.closable = record.closable;
  o.decorated = record.decorations;
  o.focusable = record.focusable;
  o.shadow = record.shadow;
  o.transparent = record.transparent;
  o.always_on_top = record.always_on_top;
  o.always_on_bottom = record.always_on_bottom;
  o.content_protected = record.content_protected;
  o.visible = record.visible;
  o.focus = record.focus;
  o.fullscreen = record.fullscreen;
  o.maximized = record.maximized;
  o.theme = record.theme;
  o.background_color = record.background_color;
  o.tabbing_identifier = record.tabbing_identifier;
  return o;
}

double checked_scale_factor(double scale_factor) {
  if (!(std::isfinite(scale_factor) && scale_factor > 0)) {
    std::fprintf(stderr, "the window's backing scale factor %g is not a positive finite number\n",
                 scale_factor);
    std::abort();
  }
  return scale_factor;
}

PhysicalSize to_physical(platform::SizeF size, double scale_factor) {
  auto px = [&](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::round(v * scale_factor), 0.0, 4294967295.0));
  };
  return {px(size.width), px(size.height)};
}

PhysicalPosition top_left_physical(platform::RectF rect, double primary_height,
                                   double scale_factor) {
  auto px = [&](double v) {
    return static_cast<std::int32_t>(
        std::clamp(std::round(v * scale_factor), -2147483648.0, 2147483647.0));
  };
  return {px(rect.origin.x), px(primary_height - (rect.origin.y + rect.size.height))};
}

WindowFacts window_facts(const platform::WindowState& state,
                         std::optional<platform::RectF> single_webview_frame,
                         double primary_height) {
  const double s = checked_scale_factor(state.scale_factor);
  WindowFacts facts;
  facts.scale_factor = s;
  facts.inner_size =
      to_physical(single_webview_frame ? single_webview_frame->size : state.content_rect.size, s);
  facts.outer_size = to_physical(state.frame.size, s);
  facts.outer_position = top_left_physical(state.frame, primary_height, s);
  facts.inner_position = top_left_physical(state.content_rect, primary_height, s);
  return facts;
}

// ---- Screens ----------------------------------------------------------------------------------

double primary_height(const std::vector<platform::Screen>& screens) {
  return screens.empty() ? 0.0 : screens.front().frame.size.height;
}

MonitorFacts monitor_facts(const platform::Screen& screen, double primary_height) {
  const double s = checked_scale_factor(screen.scale_factor);
  MonitorFacts facts;
  if (!screen.name.empty())
    facts.name = screen.name;
  facts.frame = {top_left_physical(screen.frame, primary_height, s),
                 to_physical(screen.frame.size, s)};
  facts.work_area = {top_left_physical(screen.visible_frame, primary_height, s),
                     to_physical(screen.visible_frame.size, s)};
  facts.scale_factor = s;
  return facts;
}

std::optional<platform::Screen> screen_at_physical(const std::vector<platform::Screen>& screens,
                                                   double x, double y) {
  const double top = primary_height(screens);
  for (const auto& screen : screens) {
    const auto frame = monitor_facts(screen, top).frame;
    // Compared as doubles: NaN is inside nothing, and no point is cut down to 32 bits first.
    const double left = frame.position.x, upper = frame.position.y;
    if (x >= left && x < left + frame.size.width && y >= upper && y < upper + frame.size.height)
      return screen;
  }
  return std::nullopt;
}

std::optional<platform::Screen> screen_holding(const std::vector<platform::Screen>& screens,
                                               const platform::RectF& frame) {
  std::optional<platform::Screen> best;
  double best_area = 0;
  for (const auto& screen : screens) {
    const auto& s = screen.frame;
    const double width = std::min(frame.origin.x + frame.size.width, s.origin.x + s.size.width) -
                         std::max(frame.origin.x, s.origin.x);
    const double height = std::min(frame.origin.y + frame.size.height, s.origin.y + s.size.height) -
                          std::max(frame.origin.y, s.origin.y);
    if (width > 0 && height > 0 && width * height > best_area) {
      best_area = width * height;
      best = screen;
    }
  }
  return best;
}

CursorPosition cursor_physical(platform::PointF point,
                               const std::vector<platform::Screen>& screens) {
  const double s = screens.empty() ? 1.0 : checked_scale_factor(screens.front().scale_factor);
  return {point.x * s, (primary_height(screens) - point.y) * s};
}

}  // namespace cadenzo::shell
