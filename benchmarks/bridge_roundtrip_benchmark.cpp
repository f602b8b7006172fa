// A page's round trip through invoke for a small command, in the real engine, against the floor
// of a bare fetch to a scheme handler that answers at once. Starts its own Xvfb.
//
//   build/bin/bridge_roundtrip_benchmark [count]
//
// Sequential calls are timed in blocks of 50, the kinds taking turns; concurrent figures are
// bursts of `count` calls in flight at once, five per kind, taking turns likewise.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

using namespace cadenzo::testing;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const std::string count = argc > 1 ? argv[1] : "2000";
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;

  HttpServer server;
  auto home = std::filesystem::temp_directory_path() /
              ("cadenzo-bench-" + std::to_string(std::random_device()()));
  Process app({CADENZO_GTK_TEST_APP,
               "orrin://localhost/bench.html?count=" + count + "&report=" + server.url("")},
              {{"HOME", home.string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_CACHE_HOME", (home / "cache").string()}});
  const std::string prefix = "/report?bench=";
  std::string line = server.wait_for_prefix(prefix, 300s);
  app.kill();
  xvfb.TearDown();
  std::filesystem::remove_all(home);
  if (line.empty()) {
    std::fprintf(stderr, "the benchmark page did not report\n");
    return 1;
  }
  auto r = nlohmann::json::parse(cadenzo::percent_decode_lossy(line.substr(prefix.size())));
  const double n = r["count"];
  std::printf("%d calls of each kind; ms per %d calls, total (median block x blocks)\n",
              static_cast<int>(n), static_cast<int>(n));
  for (const char* mode : {"sequential", "concurrent"}) {
    const auto& m = r[mode];
    auto figure = [&](const char* kind, const char* statistic) -> double {
      return m[kind][statistic];
    };
    std::printf(
        "%-10s floor %7.1f (%7.1f)  bare POST %7.1f (%7.1f)  invoke %7.1f (%7.1f)"
        "  %6.1f us/call\n",
        mode, figure("floor", "total"), figure("floor", "median"), figure("post", "total"),
        figure("post", "median"), figure("invoke", "total"), figure("invoke", "median"),
        figure("invoke", "total") * 1000 / n);
    std::printf("%-10s invoke/floor %.2fx (%.2fx)  invoke/bare POST %.2fx (%.2fx)\n", "",
                figure("invoke", "total") / figure("floor", "total"),
                figure("invoke", "median") / figure("floor", "median"),
                figure("invoke", "total") / figure("post", "total"),
                figure("invoke", "median") / figure("post", "median"));
  }
  return 0;
}
