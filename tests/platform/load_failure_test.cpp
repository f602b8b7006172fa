#include <gtest/gtest.h>

#include "platform/load_failure.hpp"

namespace cadenzo::platform {
namespace {

// The page takes the failing page's origin, so it may stand only for remote pages: the
// application's own scheme (which is granted commands) and every other scheme keep the engine's
// own handling.
TEST(FailedLoadPage, StandsOnlyForHttpAndHttpsPages) {
  struct Case {
    const char* url;
    bool shown;
  } cases[] = {
      {"https://app.cadenzo.example/", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://APP.CADENZO.EXAMPLE/", true},
      {"orrin://localhost/", false},
      {"ipc://localhost/plugin", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,https://", false},
      {"httpsx://host/", false},
      {"https:", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shows_failed_load_page(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace cadenzo::platform
