#pragma once

// The application context: everything compiled in, assembled once at start-up and read-only
// afterwards.

#include <optional>

#include "base/result.hpp"
#include "config/assets.hpp"
#include "config/config.hpp"
#include "config/permissions.hpp"

namespace cadenzo::config {

struct AppContext {
  AppConfig config;
  AssetTable assets;
  RgbaImage default_window_icon;
  std::optional<RgbaImage> app_icon;
  PackageInfo package;
  PermissionSet permissions;
};

// The context compiled into this program.
Result<AppContext> build_compiled_in_context();

}  // namespace cadenzo::config
