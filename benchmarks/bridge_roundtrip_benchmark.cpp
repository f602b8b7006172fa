// A page's round trip through invoke for a small command, in the real engine, against the floor
// of a bare fetch to a scheme handler that answers at once. Starts its own Xvfb.
//
//   build/bin/bridge_roundtrip_benchmark [count]
//
// Concurrent figures send the calls in ten rounds of count/10 in flight.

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
  auto row = [&](const char* name, double floor, double post, double invoke) {
    std::printf(
        "%-11s floor %7.1f ms (%6.1f us/call)  invoke %7.1f ms (%6.1f us/call)  ratio %.2fx"
        "  | bare POST %7.1f ms, invoke/POST %.2fx\n",
        name, floor, floor * 1000 / n, invoke, invoke * 1000 / n, invoke / floor, post,
        invoke / post);
  };

  std::printf("%d calls each\n", static_cast<int>(n));
  row("sequential", r["sequentialFloor"], r["sequentialPost"], r["sequentialInvoke"]);
  row("concurrent", r["concurrentFloor"], r["concurrentPost"], r["concurrentInvoke"]);
  return 0;
}
