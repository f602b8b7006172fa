#pragma once

// The command modules app, path, resources and image. Every command here is synchronous: it runs
// inside dispatch and answers before dispatch returns.

#include <memory>
#include <string>
#include <string_view>

#include "app/module.hpp"

namespace cadenzo::commands {

inline constexpr const char* kShellVersion = "2.11.5";

// The package kind from the 27-character marker a packaging step may overwrite.
std::string bundle_type_from_marker(std::string_view marker);
// The marker as this program carries it.
std::string bundle_type_marker();

std::unique_ptr<app::Module> make_app_module();
std::unique_ptr<app::Module> make_path_module();
std::unique_ptr<app::Module> make_resources_module();
std::unique_ptr<app::Module> make_image_module();

}  // namespace cadenzo::commands
