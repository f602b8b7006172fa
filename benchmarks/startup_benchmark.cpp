// Start-up time and memory of the program against a bare WebKitGTK window (bare_webview_window)
// showing the same page from 127.0.0.1, under a private Xvfb. Starts its own Xvfb.
//
//   build/bin/startup_benchmark [runs] [settle-ms] [NAME=VALUE ...]
//
// NAME=VALUE pairs go into the program's environment only (never the bare window's), to try an
// engine setting that has an environment variable (WEBKIT_DISABLE_COMPOSITING_MODE=1) before
// building it in.
//
// The two programs take turns, the one going first changing every round, so that a machine that
// speeds up or slows down during the run affects both alike; each gets one warm-up run first,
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

using namespace cadenzo::testing;
using namespace std::chrono_literals;

namespace {

struct Sample {
  double startup_ms = 0;
  double pss_mib = 0;
  int processes = 0;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every live process whose chain of parents reaches `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // The parent is the fourth field of stat, after the name in parentheses (which may hold
    // spaces), so read from the last ')'.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    fields >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i])
        tree.push_back(pid);
  return tree;
}

// Pss of one process in KiB, from the kernel's summary of its mappings.
long pss_kib(pid_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with("Pss:"))
      return std::stol(line.substr(4));
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Bench {
 public:
  Bench(HttpServer& server, std::chrono::milliseconds settle)
      : m_server(server), m_settle(settle) {}

  // One run of `program`; nullopt when the page never sent its beacon.
  std::optional<Sample> run(const std::string& program,
                            const std::map<std::string, std::string>& extra_environment) {
    const std::string id = std::to_string(++m_runs);
    const auto home = std::filesystem::temp_directory_path() /
                      ("cadenzo-startup-" + std::to_string(std::random_device()()));
    std::optional<Sample> sample;
    {
      const auto start = std::chrono::steady_clock::now();
      auto environment = private_home_environment(home.string());
      // A new user's folders: they exist, and are empty.
      for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        std::filesystem::create_directories(environment[folder]);
      environment.insert(extra_environment.begin(), extra_environment.end());
      Process process({program, m_server.url("/page.html?run=" + id)}, environment);
      if (!m_server.wait_for_prefix("/report?beacon=" + id, 60s).empty()) {
        Sample s;
        s.startup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::this_thread::sleep_for(m_settle);
        long total = 0;
        const auto tree = process_tree(process.pid());
        for (pid_t pid : tree)
          total += pss_kib(pid);
        s.pss_mib = static_cast<double>(total) / 1024;
        s.processes = static_cast<int>(tree.size());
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
  std::map<std::string, std::string> app_environment;
  for (int i = 3; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto eq = pair.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "expected NAME=VALUE, got %s\n", argv[i]);
      return 2;
    }
    app_environment[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;

  HttpServer server;
  server.route("/page.html", {200, "text/html", read_file(CADENZO_STARTUP_PAGE), {}});
  Bench bench(server, settle);
  const std::vector<std::pair<const char*, std::string>> programs = {
      {"bare window", CADENZO_BARE_WINDOW}, {"cadenzo", CADENZO_GTK_TEST_APP}};
  std::vector<std::vector<Sample>> samples(programs.size());
  int failures = 0;
  for (int round = -1; round < runs; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // The program that goes first alternates, so neither always starts on a machine that the
      // other just warmed up (or left busy).
      const std::size_t which = (k + static_cast<std::size_t>(round + 1)) % programs.size();
      auto sample = bench.run(programs[which].second,
                              which == 1 ? app_environment : std::map<std::string, std::string>{});
      if (!sample) {
        std::fprintf(stderr, "%s: no load beacon\n", programs[which].first);
        ++failures;
        continue;
      }
      if (round >= 0)  // the first round warms up
        samples[which].push_back(*sample);
      std::fprintf(stderr, "round %d %-12s %7.1f ms %7.1f MiB %d processes\n", round,
                   programs[which].first, sample->startup_ms, sample->pss_mib, sample->processes);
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
  for (std::size_t k = 0; k < programs.size(); ++k)
    std::printf("%-12s %16.1f %16.1f %10.0f\n", programs[k].first, medians[k].startup,
                medians[k].pss, medians[k].processes);
  std::printf("%-12s %15.2fx %15.2fx %9.2fx\n", "cadenzo/bare",
              medians[1].startup / medians[0].startup, medians[1].pss / medians[0].pss,
              medians[1].processes / medians[0].processes);
  return failures ? 1 : 0;
}
