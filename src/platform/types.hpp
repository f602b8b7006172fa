#pragma once

// Plain values that cross the platform boundary: geometry, screens, appearance, colours and the
// ids of native objects.
//
// Geometry is in logical points (not physical pixels). Global coordinates have their origin at
// the bottom-left corner of the primary screen, y growing upwards, as on macOS; layers whose
// system measures from the top-left convert at the boundary. Physical pixels are computed above
// this layer from these points and a backing scale factor.

#include <cstdint>
#include <string>

#include "config/config.hpp"

namespace cadenzo::platform {

struct PointF {
  double x = 0;
  double y = 0;
  bool operator==(const PointF&) const = default;
};

struct SizeF {
  double width = 0;
  double height = 0;
  bool operator==(const SizeF&) const = default;
};

struct RectF {
  PointF origin;  // bottom-left corner
  SizeF size;
  bool operator==(const RectF&) const = default;
  bool contains(PointF p) const {
    return p.x >= origin.x && p.x < origin.x + size.width && p.y >= origin.y &&
           p.y < origin.y + size.height;
  }
};

// One name for each: the configuration record and the native layers mean the same thing.
using Theme = config::Theme;
using Color = config::Color;

struct Screen {
  std::string name;     // the display's model as the system names it; empty when it names none
  RectF frame;          // the whole screen, in global coordinates
  RectF visible_frame;  // the work area: without menu bar, dock or panels
  double scale_factor = 1.0;
};

// Ids of native windows and web views, handed out by the platform that makes them: unique among
// that platform's windows and web views and never reused, so that an id that outlived its object
// can never name another one.
using WindowId = std::uint64_t;
using WebViewId = std::uint64_t;

}  // namespace cadenzo::platform
