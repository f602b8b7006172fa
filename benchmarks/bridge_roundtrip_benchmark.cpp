// A page's round trip through invoke for a small command, and for `inner_size` (a task that reads
// its answer on the main thread), in the real engine, against the floor of a bare fetch to a
// scheme handler that answers at once; and `inner_size` asked by a request made by hand in the
// shape invoke sends, which leaves out the page-side machinery. Starts its own Xvfb.
//
//   build/bin/bridge_roundtrip_benchmark [count]
//
// Sequential calls are timed in blocks of 50, the kinds taking turns; concurrent figures are
// bursts of `count` calls in flight at once, five per kind, taking turns likewise.
//
// Then emissions from the native side to a page's handlers, with one listener and with 100
// listeners of the event, against the engine's floor of as many plain script evaluations that
// each call a page function: 1,000 one at a time (emit from the page's command, then wait for
// the handler: latency) and five bursts of 10,000 (throughput), the kinds taking turns. A third
// kind evaluates the emit script itself for the page's listener, without the event registry:
// what the engine alone costs for the script every emission must run.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <tuple>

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
  // The app's invoke key, also given to the page for the kind that sends invoke's request by hand.
  char key[17];
  std::snprintf(key, sizeof key, "%08x%08x", std::random_device()(), std::random_device()());
  Process app(
      {CADENZO_GTK_TEST_APP,
       "orrin://localhost/bench.html?count=" + count + "&key=" + key + "&report=" + server.url(""),
       key},
      private_home_environment(home.string()));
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
  if (r.contains("error")) {
    std::fprintf(stderr, "the benchmark page failed: %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }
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
    std::printf(
        "%-10s inner_size %7.1f (%7.1f)  %6.1f us/call  inner_size/floor %.2fx (%.2fx)"
        "  inner_size/invoke %.2fx (%.2fx)\n",
        "", figure("innerSize", "total"), figure("innerSize", "median"),
        figure("innerSize", "total") * 1000 / n,
        figure("innerSize", "total") / figure("floor", "total"),
        figure("innerSize", "median") / figure("floor", "median"),
        figure("innerSize", "total") / figure("invoke", "total"),
        figure("innerSize", "median") / figure("invoke", "median"));
    std::printf(
        "%-10s inner_size by hand %7.1f (%7.1f)  by hand/floor %.2fx (%.2fx)"
        "  inner_size/by hand %.2fx (%.2fx)\n",
        "", figure("rawInnerSize", "total"), figure("rawInnerSize", "median"),
        figure("rawInnerSize", "total") / figure("floor", "total"),
        figure("rawInnerSize", "median") / figure("floor", "median"),
        figure("innerSize", "total") / figure("rawInnerSize", "total"),
        figure("innerSize", "median") / figure("rawInnerSize", "median"));
  }
  const auto& e = r["events"];
  if (e.contains("error")) {
    std::fprintf(stderr, "the emission benchmark failed: %s\n",
                 e["error"].get<std::string>().c_str());
    return 1;
  }
  const double single = e["single"], burst = e["burst"];
  std::printf("\nemissions to one page; floor = plain evaluations calling a page function\n");
  for (const auto& [mode, emissions, unit] : {std::tuple{"latency", single, "one at a time"},
                                              std::tuple{"throughput", burst, "in bursts"}}) {
    const auto& m = e[mode];
    auto figure = [&](const char* kind, const char* statistic) -> double {
      return m[kind][statistic];
    };
    std::printf("%-10s ms per %d %s, total (median block x blocks)\n", mode,
                static_cast<int>(emissions), unit);
    std::printf(
        "%-10s floor %7.1f (%7.1f)  emit script %7.1f (%7.1f)  1 listener %7.1f (%7.1f)  100 "
        "listeners %7.1f (%7.1f)\n",
        "", figure("floor", "total"), figure("floor", "median"), figure("script", "total"),
        figure("script", "median"), figure("one", "total"), figure("one", "median"),
        figure("hundred", "total"), figure("hundred", "median"));
    std::printf("%-10s 1 listener/emit script %.2fx (%.2fx)\n", "",
                figure("one", "total") / figure("script", "total"),
                figure("one", "median") / figure("script", "median"));
    std::printf(
        "%-10s us per emission: floor %.1f  1 listener %.1f  100 listeners %.1f"
        "  (1 listener/floor %.2fx (%.2fx), 100 listeners/floor %.2fx (%.2fx))\n",
        "", figure("floor", "median") * 1000 / emissions,
        figure("one", "median") * 1000 / emissions, figure("hundred", "median") * 1000 / emissions,
        figure("one", "total") / figure("floor", "total"),
        figure("one", "median") / figure("floor", "median"),
        figure("hundred", "total") / figure("floor", "total"),
        figure("hundred", "median") / figure("floor", "median"));
  }
  return 0;
}
