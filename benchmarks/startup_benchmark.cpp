// Start-up time and memory of the program against a bare WebKitGTK window (bare_webview_window)
// showing the same page from 127.0.0.1, under a private Xvfb. Starts its own Xvfb.
//
//   build/bin/startup_benchmark [runs] [settle-ms] [NAME=VALUE ...]
//   build/bin/startup_benchmark [runs] [settle-ms] {bare-matched|cadenzo|bare} [NAME=VALUE ...] ...
//
// The contenders are "bare-matched", the bare window with exactly the program's engine settings
// on this machine (hardware acceleration never, the DMA-BUF renderer off, web content in the
// engine's sandbox), "cadenzo", and "bare", the bare window with every engine default. Ratios
// are against the first contender, and also against the second when there are more than two.
// NAME=VALUE pairs go into the environment of the contender named before them (of "cadenzo"
// when none is named), to try an engine setting that has an environment variable before
// building it in: "bare-matched cadenzo cadenzo CADENZO_TEST_SANDBOX=0" runs the program with
// and without the engine's sandbox against the matched bare window.
//
// CADENZO_STARTUP_TRACE=1 among a contender's pairs collects the program's start-up trace
// (base/startup_trace.hpp) in every run and prints, per phase, the median time from spawn,
// with the fastest and slowest run.
//
// STARTUP_BENCHMARK_MAPPINGS=KIB in the benchmark's own environment also reads every mapping of
// every process of the tree after each run and prints, against the first contender, the median
// resident KiB of each mapping (by process role and file: "web: libjavascriptcoregtk-4.1.so.0")
// whose medians differ by at least KIB: where a contender's extra memory is. Resident, because
// the PSS of a shared file moves with whatever else maps it (tree_memory.hpp).
//
// The programs take turns, the one going first changing every round, so that a machine that
// speeds up or slows down during the run affects all alike; each gets one warm-up run first,
// which is not counted, and a fresh home and XDG folders every run. A run times spawn to the
// page's load beacon, then waits `settle-ms` (1500 by default) and sums the proportional set
// size (PSS) over the program and every process below it (the engine's web and network
// processes), and counts those processes. The table shows medians, the ratios of the medians,
// and the median of the ratios of runs of the same round, which a machine whose speed drifts
// sways least. The load average is printed before and after.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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
  double request_ms = 0;  // spawn to the page's request reaching the server
  double startup_ms = 0;
  double pss_mib = 0;
  int processes = 0;
  // Resident KiB by process role and mapping; empty unless asked for.
  std::map<std::string, long> mappings;
  // Start-up trace marks as (phase, ms from spawn), in the order written; empty when not traced.
  std::vector<std::pair<std::string, double>> marks;
};

// "cadenzo-trace PID MICROSECONDS PHASE" lines among `lines`, as ms from `spawn`.
std::vector<std::pair<std::string, double>> read_marks(
    const std::vector<std::string>& lines, std::chrono::steady_clock::time_point spawn) {
  // steady_clock is the monotonic clock the trace writes.
  const double spawn_us =
      std::chrono::duration<double, std::micro>(spawn.time_since_epoch()).count();
  std::vector<std::pair<std::string, double>> marks;
  for (const auto& line : lines) {
    std::istringstream in(line);
    std::string tag, phase;
    long pid = 0;
    long long us = 0;
    if (!(in >> tag >> pid >> us) || tag != "cadenzo-trace")
      continue;
    std::getline(in >> std::ws, phase);
    marks.emplace_back(phase, (static_cast<double>(us) - spawn_us) / 1000.0);
  }
  return marks;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

class Bench {
 public:
  Bench(HttpServer& server, std::chrono::milliseconds settle, bool mappings)
      : m_server(server), m_settle(settle), m_mappings(mappings) {}

  // One run of `contender`; nullopt when the page never sent its beacon.
  std::optional<Sample> run(const Contender& contender) {
    const std::string id = std::to_string(++m_runs);
    const auto home = fresh_temporary_folder("cadenzo-startup-");
    const bool traced = contender.environment.contains("CADENZO_STARTUP_TRACE");
    std::optional<Sample> sample;
    {
      const auto start = std::chrono::steady_clock::now();
      Process process({contender.program, m_server.url("/page.html?run=" + id)},
                      new_user_environment(home, contender.environment),
                      traced ? Process::Collect::both : Process::Collect::standard_output);
      const bool requested = !m_server.wait_for_prefix("/page.html?run=" + id, 60s).empty();
      const auto request = std::chrono::steady_clock::now();
      if (requested && !m_server.wait_for_prefix("/report?beacon=" + id, 60s).empty()) {
        Sample s;
        s.request_ms = std::chrono::duration<double, std::milli>(request - start).count();
        s.startup_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::this_thread::sleep_for(m_settle);
        s.pss_mib = tree_pss_mib(process.pid(), &s.processes);
        if (m_mappings)
          s.mappings = tree_rss_by_mapping(process.pid());
        if (traced) {
          s.marks = read_marks(process.lines(), start);
          s.marks.emplace_back("page request received", s.request_ms);
          s.marks.emplace_back("load beacon received", s.startup_ms);
        }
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
  bool m_mappings;
  int m_runs = 0;
};

// Per phase of the runs' traces: the median, fastest and slowest time from spawn, in the order
// of the medians.
void print_trace(const std::string& label, const std::vector<std::optional<Sample>>& runs) {
  std::map<std::string, std::vector<double>> phases;
  for (const auto& run : runs)
    if (run)
      for (const auto& [phase, ms] : run->marks)
        phases[phase].push_back(ms);
  if (phases.empty())
    return;
  struct Row {
    std::string phase;
    double median, fastest, slowest;
    std::size_t runs;
  };
  std::vector<Row> rows;
  for (const auto& [phase, times] : phases)
    rows.push_back({phase, median(times), *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), times.size()});
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.median < b.median; });
  std::printf("\nstart-up trace of %s, ms from spawn (median, fastest, slowest; runs)\n",
              label.c_str());
  double previous = 0;
  for (const auto& row : rows) {
    std::printf("  %-34s %8.1f %8.1f %8.1f  +%6.1f  %zu\n", row.phase.c_str(), row.median,
                row.fastest, row.slowest, row.median - previous, row.runs);
    previous = row.median;
  }
}

// Per mapping, the median resident KiB of `runs` and of the first contender's `base` runs, where
// the two differ by at least `threshold` KiB, largest difference first. A run that lacks a mapping
// counts it as 0 KiB.
void print_mappings(const std::string& label, const std::vector<std::optional<Sample>>& base,
                    const std::vector<std::optional<Sample>>& runs, long threshold) {
  auto medians = [](const std::vector<std::optional<Sample>>& samples) {
    std::map<std::string, std::vector<double>> values;
    std::size_t count = 0;
    for (const auto& s : samples)
      if (s) {
        ++count;
        for (const auto& [mapping, kib] : s->mappings)
          values[mapping].push_back(static_cast<double>(kib));
      }
    std::map<std::string, double> result;
    for (auto& [mapping, list] : values) {
      list.resize(count, 0.0);
      result[mapping] = median(list);
    }
    return result;
  };
  const auto ours = medians(runs), theirs = medians(base);
  std::map<std::string, std::pair<double, double>> both;
  for (const auto& [mapping, kib] : ours)
    both[mapping].first = kib;
  for (const auto& [mapping, kib] : theirs)
    both[mapping].second = kib;
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [mapping, values] : both)
    if (std::abs(values.first - values.second) >= static_cast<double>(threshold))
      rows.emplace_back(values.first - values.second, mapping);
  std::sort(rows.begin(), rows.end(), std::greater<>());
  std::printf(
      "\nresident KiB by mapping, medians: %s, the first contender, difference (of %ld "
      "KiB or more)\n",
      label.c_str(), threshold);
  for (const auto& [difference, mapping] : rows)
    std::printf("  %-56s %8.0f %8.0f  %+8.0f\n", mapping.c_str(), both[mapping].first,
                both[mapping].second, difference);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const std::chrono::milliseconds settle(argc > 2 ? std::atoi(argv[2]) : 1500);
  const auto parsed =
      parse_contenders(std::vector<std::string>(argv + std::min(argc, 3), argv + argc),
                       {{"bare-matched",
                         CADENZO_BARE_WINDOW,
                         {{"BARE_HARDWARE_ACCELERATION", "never"},
                          {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                          {"WEBKIT_FORCE_SANDBOX", "1"}}},
                        {"cadenzo", CADENZO_GTK_TEST_APP, {}},
                        {"bare", CADENZO_BARE_WINDOW, {}}});
  if (!parsed)
    return 2;
  const auto& contenders = *parsed;
  print_contenders(contenders);
  const std::string load_before = load_average();
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;

  HttpServer server;
  server.route("/page.html", {200, "text/html", read_file(CADENZO_STARTUP_PAGE), {}});
  const char* mappings = std::getenv("STARTUP_BENCHMARK_MAPPINGS");
  const long mapping_threshold = mappings ? std::max(1L, std::atol(mappings)) : 0;
  Bench bench(server, settle, mapping_threshold > 0);
  const std::size_t n = contenders.size();
  // By contender, then round; nullopt for a run without a beacon.
  std::vector<std::vector<std::optional<Sample>>> samples(
      n, std::vector<std::optional<Sample>>(static_cast<std::size_t>(runs)));
  int failures = 0;
  for (int round = -1; round < runs; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      // The contender that goes first changes every round, so none always starts on a machine
      // that another just warmed up (or left busy).
      const std::size_t which = (k + static_cast<std::size_t>(round + 1)) % n;
      auto sample = bench.run(contenders[which]);
      if (!sample) {
        std::fprintf(stderr, "%s: no load beacon\n", contenders[which].label.c_str());
        ++failures;
        continue;
      }
      std::fprintf(stderr, "round %d %-14s %7.1f ms (request %7.1f) %7.1f MiB %d processes\n",
                   round, contenders[which].label.c_str(), sample->startup_ms, sample->request_ms,
                   sample->pss_mib, sample->processes);
      if (round >= 0)  // the first round warms up
        samples[which][static_cast<std::size_t>(round)] = std::move(sample);
    }
  }
  xvfb.TearDown();

  struct Medians {
    double request, startup, pss, processes;
  };
  std::vector<Medians> medians;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<double> request, startup, pss, processes;
    for (const auto& s : samples[k])
      if (s) {
        request.push_back(s->request_ms);
        startup.push_back(s->startup_ms);
        pss.push_back(s->pss_mib);
        processes.push_back(s->processes);
      }
    if (startup.empty()) {
      std::fprintf(stderr, "%s never loaded the page\n", contenders[k].label.c_str());
      return 1;
    }
    medians.push_back({median(request), median(startup), median(pss), median(processes)});
  }
  std::printf(
      "medians of %d runs each (settle %lld ms before memory is read); load average "
      "before %s, after %s\n",
      runs, static_cast<long long>(settle.count()), load_before.c_str(), load_average().c_str());
  std::printf("%-14s %16s %16s %16s %10s\n", "", "spawn->request ms", "spawn->load ms",
              "tree PSS MiB", "processes");
  for (std::size_t k = 0; k < n; ++k)
    std::printf("%-14s %16.1f %16.1f %16.1f %10.0f\n", contenders[k].label.c_str(),
                medians[k].request, medians[k].startup, medians[k].pss, medians[k].processes);
  std::printf("\n%-28s %13s %13s %13s %13s\n", "", "time, medians", "time, pairs", "PSS, medians",
              "PSS, pairs");
  for (std::size_t base = 0; base < (n > 2 ? 2u : 1u); ++base)
    for (std::size_t k = base + 1; k < n; ++k) {
      // Pairs: the two contenders' runs of the same round.
      std::vector<double> time_ratios, pss_differences;
      for (std::size_t r = 0; r < static_cast<std::size_t>(runs); ++r)
        if (samples[k][r] && samples[base][r]) {
          time_ratios.push_back(samples[k][r]->startup_ms / samples[base][r]->startup_ms);
          pss_differences.push_back(samples[k][r]->pss_mib - samples[base][r]->pss_mib);
        }
      const std::string label = contenders[k].label + "/" + contenders[base].label;
      std::printf("%-28s %12.3fx %12.3fx %+9.1f MiB %+9.1f MiB\n", label.c_str(),
                  medians[k].startup / medians[base].startup,
                  time_ratios.empty() ? 0.0 : median(time_ratios),
                  medians[k].pss - medians[base].pss,
                  pss_differences.empty() ? 0.0 : median(pss_differences));
    }
  for (std::size_t k = 0; k < n; ++k)
    print_trace(contenders[k].label, samples[k]);
  if (mapping_threshold > 0)
    for (std::size_t k = 1; k < n; ++k)
      print_mappings(contenders[k].label, samples[0], samples[k], mapping_threshold);
  return failures ? 1 : 0;
}
