#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace cadenzo::platform {

// The platform layer this program was linked with. Call on the thread that will run the loop.
std::unique_ptr<Platform> make_platform(int& argc, char**& argv);

}  // namespace cadenzo::platform
