// Uploads of a large file: the program against a bare WebKitGTK window (bare_webview_window, given
// the program's engine settings), under a private Xvfb. Starts its own Xvfb and server.
//
//   build/bin/upload_benchmark [rounds=5] [MiB=256] [{bare|cadenzo} [NAME=VALUE ...] ...]
//   build/bin/upload_benchmark 5 256 bare WEBKIT_FORCE_SANDBOX=1 cadenzo CADENZO_TEST_SANDBOX=1
//
// Each run starts a program with fresh home and XDG folders on benchmarks/upload_page.html from
// 127.0.0.1, drops a file of `MiB` MiB onto the page's file input from the tests' GTK drag
// source (XDND, as a file manager does), and the page sends it with
// `fetch(url, {method: 'POST', body: file})` to this program's server, which compares every byte
// with the file's pattern as it arrives. A run reports MiB/s as the page saw it (from the
// input's change event to the server's answer) and as the server saw it (first to last byte of
// the body), and the CPU time each process of the program's tree used from just before the drop
// to the page's report: the engine's network process, its web process, the program's own (UI)
// process and the rest (the bwrap processes and D-Bus proxy of the engine's sandbox), read from
// /proc/PID/stat. The table shows medians, CPU per MiB and ratios against the first contender
// (and the second when there are more than two); a run whose bytes differ, or that never ends,
// fails the benchmark.
//
// Contenders are named as for startup_benchmark: without names, the bare window with the
// program's engine settings on a machine whose GL draws on the CPU (hardware acceleration off,
// no DMA-BUF renderer) against the program, neither in the engine's sandbox; a named contender starts from the same settings
// and adds its pairs ("bare WEBKIT_FORCE_SANDBOX=1 cadenzo CADENZO_TEST_SANDBOX=1" has both
// sandboxed). The contenders take turns, the one going first changing every round, after one
// warm-up round that is not counted. The machine's load average is printed with every run.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/url.hpp"
#include "contenders.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"
#include "support/xvfb.hpp"
#include "tree_memory.hpp"

using namespace cadenzo::benchmarks;
using namespace cadenzo::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kReadyTimeout = 60s;
constexpr auto kUploadTimeout = 300s;
// Before the drop: the page has painted, and the start-up work of the processes has settled.
constexpr auto kSettle = 1500ms;
// The drag source's square: in the screen's bottom right corner, off both programs' windows
// (the program's is centred on the 1440 x 900 screen, the bare window sits at the top left).
constexpr int kSourceX = 1340, kSourceY = 800;

// The file's bytes: a block of random bytes whose length is a prime, repeated, so that a piece
// that arrives in the wrong place, twice or not at all shows wherever it falls.
class Pattern {
 public:
  static constexpr std::size_t kPeriod = 65521;

  Pattern() : m_bytes(2 * kPeriod) {
    std::mt19937 random(29);
    for (std::size_t i = 0; i < kPeriod; ++i)
      m_bytes[i] = m_bytes[i + kPeriod] = static_cast<char>(random() & 0xff);
  }
  // Whether `piece` is the file's bytes at `offset`.
  bool matches(const char* piece, std::size_t size, std::uint64_t offset) const {
    while (size > 0) {
      const auto at = static_cast<std::size_t>(offset % kPeriod);
      const std::size_t n = std::min(size, kPeriod);
      if (std::memcmp(piece, m_bytes.data() + at, n) != 0)
        return false;
      piece += n;
      size -= n;
      offset += n;
    }
    return true;
  }
  void write(const std::filesystem::path& path, std::uint64_t size) const {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t at = 0; at < size; at += kPeriod)
      out.write(m_bytes.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(kPeriod, size - at)));
  }

 private:
  std::vector<char> m_bytes;
};

// What the server saw of one upload.
struct Received {
  std::uint64_t bytes = 0;
  std::uint64_t length = 0;  // Content-Length
  std::int64_t first_bad = -1;
  double seconds = 0;  // first to last byte of the body
};

// The uploads that reached the server, by run.
class UploadSink {
 public:
  UploadSink(HttpServer& server, const Pattern& pattern) : m_pattern(pattern) {
    server.receive("/upload", [this](const std::string& target, std::uint64_t length,
                                     const HttpServer::BodyReader& read) {
      const std::string run = target.substr(target.find("run=") + 4);
      const Received received = take(length, read);
      {
        std::lock_guard lock(m_mutex);
        m_received[run] = received;
      }
      const bool whole = received.first_bad < 0 && received.bytes == received.length;
      return HttpResponse{200, "text/plain", whole ? "intact" : "damaged", {}};
    });
  }
  std::optional<Received> received(const std::string& run) {
    std::lock_guard lock(m_mutex);
    const auto found = m_received.find(run);
    return found == m_received.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  Received take(std::uint64_t length, const HttpServer::BodyReader& read) const {
    Received r;
    r.length = length;
    std::vector<char> buffer(1 << 20);
    std::chrono::steady_clock::time_point first;
    while (const std::size_t n = read(buffer.data(), buffer.size())) {
      if (r.bytes == 0)
        first = std::chrono::steady_clock::now();
      if (r.first_bad < 0 && !m_pattern.matches(buffer.data(), n, r.bytes))
        r.first_bad = static_cast<std::int64_t>(r.bytes);
      r.bytes += n;
    }
    if (r.bytes > 0)
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    return r;
  }

  const Pattern& m_pattern;
  std::mutex m_mutex;
  std::map<std::string, Received> m_received;
};

// The parts of a program's tree that CPU time is counted for.
enum Part { kNetwork, kWeb, kUi, kOther, kParts };
constexpr std::array<const char*, kParts> kPartNames = {"network", "web", "UI", "other"};

Part part_of(pid_t pid, pid_t root) {
  if (pid == root)
    return kUi;
  const std::string name = process_name(pid);
  if (name.starts_with("WebKitNetwork"))
    return kNetwork;
  if (name.starts_with("WebKitWebProc"))
    return kWeb;
  return kOther;
}

// CPU seconds by process, for the processes of the tree of `root`.
std::map<pid_t, double> tree_cpu(pid_t root) {
  std::map<pid_t, double> cpu;
  for (pid_t pid : process_tree(root))
    cpu[pid] = cpu_seconds(pid);
  return cpu;
}

double load_average() {
  double load = 0;
  std::istringstream(read_file("/proc/loadavg")) >> load;
  return load;
}

struct Sample {
  double page_mib_s = 0;
  double server_mib_s = 0;
  std::array<double, kParts> cpu{};  // seconds
  double pss_mib = 0;                // at the page's load, before the drop
  double load = 0;
  double total_cpu() const { return cpu[kNetwork] + cpu[kWeb] + cpu[kUi] + cpu[kOther]; }
};

// The value of `key` in the query of `target`, "" when it has none.
std::string query_value(const std::string& target, const std::string& key) {
  const auto at = target.find("&" + key + "=");
  if (at == std::string::npos)
    return {};
  const auto start = at + key.size() + 2;
  return cadenzo::percent_decode_lossy(target.substr(start, target.find('&', start) - start));
}

class Bench {
 public:
  Bench(HttpServer& server, UploadSink& sink, std::filesystem::path file, double mib)
      : m_server(server), m_sink(sink), m_file(std::move(file)), m_mib(mib) {}

  // One run of `contender`; nullopt, with the reason on standard error, when it failed.
  std::optional<Sample> run(const Contender& contender) {
    const std::string id = std::to_string(++m_runs);
    const auto home = fresh_temporary_folder("cadenzo-upload-");
    std::optional<Sample> sample;
    {
      const auto environment = new_user_environment(home, contender.environment);
      Process process({contender.program, m_server.url("/upload.html?run=" + id)}, environment);
      sample = measure(process, id, environment);
      process.kill();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return sample;
  }

 private:
  std::optional<Sample> measure(Process& process, const std::string& id,
                                const std::map<std::string, std::string>& environment) {
    const std::string reports = "/report?run=" + id + "&";
    if (m_server.wait_for_prefix(reports + "ready", kReadyTimeout).empty())
      return failed("the page never loaded");
    std::this_thread::sleep_for(kSettle);
    Sample s;
    s.pss_mib = tree_pss_mib(process.pid());
    const auto frame = window_frame(process.pid());
    if (!frame)
      return failed("no window");
    // The middle of the window: on the web view, below the program's menu bar.
    const int x = frame->x + static_cast<int>(frame->width) / 2;
    const int y = frame->y + static_cast<int>(frame->height) / 2;
    Process source({CADENZO_DRAG_SOURCE, std::to_string(kSourceX), std::to_string(kSourceY), "uris",
                    m_file.string()},
                   environment);
    if (source.wait_for_line("ready", kReadyTimeout).empty())
      return failed("the drag source never showed");
    const auto before = tree_cpu(process.pid());
    if (!drag_pointer(kSourceX + 30, kSourceY + 30, x, y))
      return failed("could not drag");
    const std::string done = m_server.wait_for_prefix(reports + "done", kUploadTimeout);
    const auto after = tree_cpu(process.pid());
    s.load = load_average();
    if (done.empty())
      return failed("the upload never ended");
    const auto received = m_sink.received(id);
    if (!received)
      return failed("the page reported " + query_value(done, "done") + " without an upload");
    if (received->bytes != static_cast<std::uint64_t>(m_mib * 1024 * 1024) ||
        received->length != received->bytes || received->first_bad >= 0 ||
        query_value(done, "done") != "intact")
      return failed("bytes differ: " + std::to_string(received->bytes) + " of " +
                    std::to_string(received->length) + " arrived, the first bad one at " +
                    std::to_string(received->first_bad) +
                    "; the page: " + query_value(done, "done"));
    s.page_mib_s = m_mib / (std::atof(query_value(done, "ms").c_str()) / 1000);
    s.server_mib_s = m_mib / received->seconds;
    for (const auto& [pid, seconds] : after) {
      const auto was = before.find(pid);
      s.cpu[part_of(pid, process.pid())] += seconds - (was == before.end() ? 0 : was->second);
    }
    return s;
  }

  static std::optional<Sample> failed(const std::string& why) {
    std::fprintf(stderr, "  failed: %s\n", why.c_str());
    return std::nullopt;
  }

  HttpServer& m_server;
  UploadSink& m_sink;
  std::filesystem::path m_file;
  double m_mib;
  int m_runs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 256;
  const auto parsed = parse_contenders(
      std::vector<std::string>(argv + std::min(argc, 3), argv + argc),
      {{"bare",
        CADENZO_BARE_WINDOW,
        {{"BARE_HARDWARE_ACCELERATION", "never"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
       // Without the sandbox, as the bare window runs by default; pairs turn it on for both.
       {"cadenzo", CADENZO_GTK_TEST_APP, {{"CADENZO_TEST_SANDBOX", "0"}}}});
  if (!parsed)
    return 2;
  const auto& contenders = *parsed;
  print_contenders(contenders);

  const Pattern pattern;
  const auto folder = fresh_temporary_folder("cadenzo-upload-file-");
  std::filesystem::create_directories(folder);
  const auto file = folder / "master.bin";
  pattern.write(file, static_cast<std::uint64_t>(mib) * 1024 * 1024);

  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;
  HttpServer server;
  server.route("/upload.html", {200, "text/html", read_file(CADENZO_UPLOAD_PAGE), {}});
  UploadSink sink(server, pattern);
  Bench bench(server, sink, file, mib);

  const std::size_t n = contenders.size();
  std::vector<std::vector<Sample>> samples(n);
  int failures = 0;
  std::printf("%d MiB per upload, %d rounds after one warm-up; load average %.2f at the start\n",
              mib, rounds, load_average());
  std::printf("%-6s %-12s %8s %8s %9s %9s %9s %9s %9s %9s %6s\n", "round", "", "page", "server",
              "network", "web", "UI", "other", "CPU", "tree PSS", "load");
  std::printf("%-6s %-12s %8s %8s %9s %9s %9s %9s %9s %9s %6s\n", "", "", "MiB/s", "MiB/s", "CPU s",
              "CPU s", "CPU s", "CPU s", "ms/MiB", "MiB", "");
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      // The contender that goes first changes every round.
      const std::size_t which = (k + static_cast<std::size_t>(round + 1)) % n;
      const auto sample = bench.run(contenders[which]);
      if (!sample) {
        std::fprintf(stderr, "round %d %s failed\n", round, contenders[which].label.c_str());
        ++failures;
        continue;
      }
      if (round >= 0)
        samples[which].push_back(*sample);
      std::printf("%-6s %-12s %8.1f %8.1f %9.2f %9.2f %9.2f %9.2f %9.1f %9.1f %6.2f\n",
                  round < 0 ? "warm" : std::to_string(round).c_str(),
                  contenders[which].label.c_str(), sample->page_mib_s, sample->server_mib_s,
                  sample->cpu[kNetwork], sample->cpu[kWeb], sample->cpu[kUi], sample->cpu[kOther],
                  sample->total_cpu() * 1000 / mib, sample->pss_mib, sample->load);
      std::fflush(stdout);
    }
  }
  xvfb.TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  struct Medians {
    double page, server;
    std::array<double, kParts> cpu;
    double cpu_per_mib, pss;
  };
  std::vector<Medians> medians;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& list = samples[k];
    if (list.empty()) {
      std::fprintf(stderr, "%s never uploaded\n", contenders[k].label.c_str());
      return 1;
    }
    auto of = [&](auto field) {
      std::vector<double> values;
      for (const auto& s : list)
        values.push_back(field(s));
      return median(values);
    };
    Medians m{};
    m.page = of([](const Sample& s) { return s.page_mib_s; });
    m.server = of([](const Sample& s) { return s.server_mib_s; });
    for (int part = 0; part < kParts; ++part)
      m.cpu[part] = of([&](const Sample& s) { return s.cpu[part]; });
    m.cpu_per_mib = of([&](const Sample& s) { return s.total_cpu() * 1000 / mib; });
    m.pss = of([](const Sample& s) { return s.pss_mib; });
    medians.push_back(m);
  }
  std::printf("medians of %d rounds; load average %.2f at the end\n", rounds, load_average());
  for (std::size_t k = 0; k < n; ++k) {
    const auto& m = medians[k];
    std::printf("%-19s %8.1f %8.1f %9.2f %9.2f %9.2f %9.2f %9.1f %9.1f\n",
                contenders[k].label.c_str(), m.page, m.server, m.cpu[kNetwork], m.cpu[kWeb],
                m.cpu[kUi], m.cpu[kOther], m.cpu_per_mib, m.pss);
  }
  // MiB/s as a ratio (higher is faster), CPU per MiB and PSS as a ratio (lower is leaner).
  for (std::size_t base = 0; base < (n > 2 ? 2u : 1u); ++base)
    for (std::size_t k = base + 1; k < n; ++k) {
      const auto &a = medians[k], &b = medians[base];
      const std::string label = contenders[k].label + "/" + contenders[base].label;
      std::printf("%-19s %7.2fx %7.2fx %8.2fx %8.2fx %9s %9s %8.2fx %8.2fx\n", label.c_str(),
                  a.page / b.page, a.server / b.server, a.cpu[kNetwork] / b.cpu[kNetwork],
                  a.cpu[kWeb] / b.cpu[kWeb], "", "", a.cpu_per_mib / b.cpu_per_mib, a.pss / b.pss);
    }
  return failures ? 1 : 0;
}
