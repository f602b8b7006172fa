// Start-up time and memory of the program against a bare WebKitGTK window (bare_webview_window)
// showing the same page from 127.0.0.1, under a private Xvfb. Starts its own Xvfb.
//
//   build/bin/startup_benchmark [runs] [settle-ms] [NAME=VALUE ...]
//   build/bin/startup_benchmark [runs] [settle-ms] {bare|cadenzo} [NAME=VALUE ...] ...
//
// NAME=VALUE pairs go into the program's environment only (never the bare window's), to try an
// engine setting that has an environment variable (WEBKIT_DISABLE_COMPOSITING_MODE=1) before
// building it in. To compare more than two, name each contender, with its own pairs: "bare
// WEBKIT_FORCE_SANDBOX=1 cadenzo cadenzo CADENZO_TEST_SANDBOX=0 bare" runs the program with and
// without the engine's sandbox against the bare window with and without it. Ratios are against the first contender, and also against the second when there are
// more than two.
//
// The programs take turns, the one going first changing every round, so that a machine that
// speeds up or slows down during the run affects all alike; each gets one warm-up run first,
// which is not counted, and a fresh home and XDG folders every run. A run times spawn to the
// page's load beacon, then waits `settle-ms` (1500 by default) and sums the proportional set
// size (PSS) over the program and every process below it (the engine's web and network
// processes), and counts those processes. The table shows medians and program/bare ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contenders.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"
#include "tree_memory.hpp"

using namespace cadenzo::benchmarks;
using namespace cadenzo::testing;
using namespace std::chrono_literals;

namespace {

struct Sample {
  double startup_ms = 0;
  double pss_mib = 0;
  int processes = 0;
};

class Bench {
 public:
  Bench(HttpServer& server, std::chrono::milliseconds settle)
      : m_server(server), m_settle(settle) {}

  // One run of `program`; nullopt when the page never sent its beacon.
  std::optional<Sample> run(const std::string& program,
                            const std::map<std::string, std::string>& extra_environment) {
    const std::string id = std::to_string(++m_runs);
    const auto home = fresh_temporary_folder("cadenzo-startup-");
    std::optional<Sample> sample;
    {
      const auto start = std::chrono::steady_clock::now();
      Process process({program, m_server.url("/page.html?run=" + id)},
                      new_user_environment(home, extra_environment));
      if (!m_server.wait_for_prefix("/report?beacon=" + id, 60s).empty()) {
        Sample s;
        s.startup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::this_thread::sleep_for(m_settle);
        s.pss_mib = tree_pss_mib(process.pid(), &s.processes);
        sample = s;
      }
      process.kill();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return sample;
  }

 private:
  HttpServer& m_server;
  std::chrono::milliseconds m_settle;
  int m_runs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const std::chrono::milliseconds settle(argc > 2 ? std::atoi(argv[2]) : 1500);
  const auto parsed =
      parse_contenders(std::vector<std::string>(argv + std::min(argc, 3), argv + argc),
                       {"bare", CADENZO_BARE_WINDOW, {}}, {"cadenzo", CADENZO_GTK_TEST_APP, {}});
  if (!parsed)
    return 2;
  const auto& contenders = *parsed;
  print_contenders(contenders);
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;

  HttpServer server;
  server.route("/page.html", {200, "text/html", read_file(CADENZO_STARTUP_PAGE), {}});
  Bench bench(server, settle);
  const std::size_t n = contenders.size();
  std::vector<std::vector<Sample>> samples(n);
  int failures = 0;
  for (int round = -1; round < runs; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      // The contender that goes first changes every round, so none always starts on a machine
      // that another just warmed up (or left busy).
      const std::size_t which = (k + static_cast<std::size_t>(round + 1)) % n;
      auto sample = bench.run(contenders[which].program, contenders[which].environment);
      if (!sample) {
        std::fprintf(stderr, "%s: no load beacon\n", contenders[which].label.c_str());
        ++failures;
        continue;
      }
      if (round >= 0)  // the first round warms up
        samples[which].push_back(*sample);
      std::fprintf(stderr, "round %d %-12s %7.1f ms %7.1f MiB %d processes\n", round,
                   contenders[which].label.c_str(), sample->startup_ms, sample->pss_mib,
                   sample->processes);
    }
  }
  xvfb.TearDown();

  struct Medians {
    double startup, pss, processes;
  };
  std::vector<Medians> medians;
  for (const auto& list : samples) {
    if (list.empty()) {
      std::fprintf(stderr, "a program never loaded the page\n");
      return 1;
    }
    std::vector<double> startup, pss, processes;
    for (const auto& s : list) {
      startup.push_back(s.startup_ms);
      pss.push_back(s.pss_mib);
      processes.push_back(s.processes);
    }
    medians.push_back({median(startup), median(pss), median(processes)});
  }
  std::printf("medians of %d runs each (settle %lld ms before memory is read)\n", runs,
              static_cast<long long>(settle.count()));
  std::printf("%-12s %16s %16s %10s\n", "", "spawn->load ms", "tree PSS MiB", "processes");
  for (std::size_t k = 0; k < n; ++k)
    std::printf("%-12s %16.1f %16.1f %10.0f\n", contenders[k].label.c_str(), medians[k].startup,
                medians[k].pss, medians[k].processes);
  for (std::size_t base = 0; base < (n > 2 ? 2u : 1u); ++base)
    for (std::size_t k = base + 1; k < n; ++k) {
      const std::string label = contenders[k].label + "/" + contenders[base].label;
      std::printf("%-12s %15.2fx %15.2fx %9.2fx\n", label.c_str(),
                  medians[k].startup / medians[base].startup, medians[k].pss / medians[base].pss,
                  medians[k].processes / medians[base].processes);
    }
  return failures ? 1 : 0;
}
