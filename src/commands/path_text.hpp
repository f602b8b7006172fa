#pragma once

// Text operations on "/"-separated paths, with the component rules pages rely on: a trailing
// "/" is ignored, "." counts only at the start, and ".." is a component of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cadenzo::commands::path_text {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& paths);
// Appends each path to `current_dir` (an absolute one replaces what came before), then removes
// "." and ".." components.
std::string resolve(const std::string& current_dir, const std::vector<std::string>& paths);
Result<std::string> dirname(std::string_view path);
Result<std::string> extname(std::string_view path);
Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext);
bool is_absolute(std::string_view path);
// `base` with `path` appended: an absolute `path` replaces it, a relative one follows a "/".
std::string append(std::string base, std::string_view path);

}  // namespace cadenzo::commands::path_text
