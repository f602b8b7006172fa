#pragma once

// The few facts about the running process that each operating system answers in its own way.
// Everything above this layer asks here instead of calling the system directly.

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cadenzo::os {

// The absolute path of the running program; empty when the system cannot say.
std::string executable_path();

// The process's current working folder.
Result<std::string> current_directory();

// Names the calling thread for debuggers and process lists. Systems that keep only a few
// characters get the longest prefix they accept.
void set_current_thread_name(std::string_view name);

// Fills `out` from the operating system's random source; sets errno and returns -1 on failure,
// like getrandom(2). May return fewer bytes than asked for.
long system_random(void* out, std::size_t length);

}  // namespace cadenzo::os
