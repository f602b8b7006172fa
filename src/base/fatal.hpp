#pragma once

// Fatal start-up failures end the process the same way wherever they are found: one line on
// standard error, then status 101.

#include <string_view>

namespace cadenzo {

inline constexpr int kFatalExitStatus = 101;

// Writes `line` and a newline to standard error and ends the process with kFatalExitStatus.
[[noreturn]] void exit_fatal(std::string_view line);

}  // namespace cadenzo
