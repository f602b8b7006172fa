#pragma once

#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace cadenzo::platform {

// The platform layer this program was linked with. Call on the thread that will run the loop.
// `application_id` is the application identifier; a layer whose desktop keeps one instance per
// application may end the process here, after handing this launch to the running instance.
std::unique_ptr<Platform> make_platform(int& argc, char**& argv, const std::string& application_id);

}  // namespace cadenzo::platform
