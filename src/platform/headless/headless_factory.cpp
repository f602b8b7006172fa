#include "platform/headless/headless_platform.hpp"
#include "platform/platform_factory.hpp"

namespace cadenzo::platform {

std::unique_ptr<Platform> make_platform(int&, char**&, const std::string&) {
  return std::make_unique<headless::HeadlessPlatform>();
}

}  // namespace cadenzo::platform
