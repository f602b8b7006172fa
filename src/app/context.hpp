#pragma once

// The application context: everything compiled in, assembled once at start-up and read-only
// afterwards.

#include <optional>

#include "base/result.hpp"
#include "config/assets.hpp"
#include "config/config.hpp"
#include "config/permissions.hpp"

namespace cadenzo::app {

struct AppContext {
  config::AppConfig config;
  config::AssetTable assets;
  config::RgbaImage default_window_icon;
  std::optional<config::RgbaImage> app_icon;
  config::PackageInfo package;
  config::PermissionSet permissions;
};

// The context compiled into this program.
Result<AppContext> build_compiled_in_context();

}  // namespace cadenzo::app
