#pragma once

#include <string_view>

#include "base/result.hpp"

namespace cadenzo::shell {

// A window or web-view label is letters and digits of any script plus `-`, `/`, `:` and `_`.
// The empty label is valid. Text that is not UTF-8 is not a valid label.
bool is_valid_label(std::string_view label);

Result<void> validate_window_label(std::string_view label);

}  // namespace cadenzo::shell
