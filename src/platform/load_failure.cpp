#include "platform/load_failure.hpp"

#include "base/ascii.hpp"

namespace cadenzo::platform {

bool shows_failed_load_page(std::string_view url) {
  return starts_with_ignoring_ascii_case(url, "http://") ||
         starts_with_ignoring_ascii_case(url, "https://");
}

}  // namespace cadenzo::platform
