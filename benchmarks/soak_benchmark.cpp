// Sustained load on the bridge in the real engine, under a private Xvfb it starts itself:
//
//   build/bin/soak_benchmark [calls] [transfers]
//
// `soak_benchmark 0 0` measures the payloads alone.
//
// The page (tests/e2e/soak_page.html) makes `calls` invoke calls of a small command (1,000,000 by
// default; half one after another, half in bursts of 2,000 in flight), then `transfers` channel
// transfers of 1 MiB (10,000 by default) in batches of 10, and checks every answer. The
// benchmark reads the app process's resident memory, threads and open file descriptors after the
// first 10,000 calls (followed, before the reading, by one burst and one batch of transfers, so
// that every path has run once) and after the transfers, each once the app has been idle for
// 1.5 s, and fails when memory grew by more than 5 MiB, threads or descriptors grew at all, or
// any call went unanswered, was answered wrongly or twice. Then invoke round trips of raw bodies of
// 1 KiB to 16 MiB against the floor of a bare POST of the same body to the app's asset scheme,
// answered with as many bytes.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

using namespace cadenzo::testing;
using namespace std::chrono_literals;

namespace {

struct Usage {
  long rss_kib = 0;
  long anon_kib = 0;  // of which the heap and other private memory; the rest maps files
  long threads = 0;
  std::vector<std::string> fd_targets;  // what each open descriptor points at
  long fds() const { return static_cast<long>(fd_targets.size()); }
};

Usage usage_of(pid_t pid) {
  Usage usage;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:"))
      usage.rss_kib = std::stol(line.substr(6));
    else if (line.starts_with("RssAnon:"))
      usage.anon_kib = std::stol(line.substr(8));
    else if (line.starts_with("Threads:"))
      usage.threads = std::stol(line.substr(8));
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code unreadable;
    usage.fd_targets.push_back(std::filesystem::read_symlink(it->path(), unreadable).string());
  }
  std::sort(usage.fd_targets.begin(), usage.fd_targets.end());
  return usage;
}

// Read once the page has stopped and the app has been idle for a moment: memory that a burst
// freed is handed back shortly after it, and what is measured is what stays.
Usage settled_usage(pid_t pid) {
  std::this_thread::sleep_for(1500ms);
  return usage_of(pid);
}

// The descriptors open in `later` and not in `earlier`, by what they point at.
std::string new_descriptors(const Usage& earlier, const Usage& later) {
  std::vector<std::string> added;
  std::set_difference(later.fd_targets.begin(), later.fd_targets.end(), earlier.fd_targets.begin(),
                      earlier.fd_targets.end(), std::back_inserter(added));
  std::string text;
  for (const auto& target : added)
    text += (text.empty() ? "" : ", ") + target;
  return text;
}

void print_usage(const char* when, const Usage& u) {
  std::printf("%-28s RSS %8.1f MiB (anonymous %6.1f)  threads %3ld  open fds %3ld\n", when,
              static_cast<double>(u.rss_kib) / 1024, static_cast<double>(u.anon_kib) / 1024,
              u.threads, u.fds());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string calls = argc > 1 ? argv[1] : "1000000";
  const std::string transfers = argc > 2 ? argv[2] : "10000";
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;

  HttpServer server;
  const auto home = std::filesystem::temp_directory_path() /
                    ("cadenzo-soak-" + std::to_string(std::random_device()()));
  Process app({CADENZO_GTK_TEST_APP, "orrin://localhost/soak.html?calls=" + calls +
                                         "&transfers=" + transfers + "&report=" + server.url("")},
              private_home_environment(home.string()));
  const HttpResponse go{200, "text/plain", "", {{"Access-Control-Allow-Origin", "*"}}};
  const auto started = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  int status = 0;
  Usage first, end;
  if (server.wait_for_prefix("/report?checkpoint=first", 120s).empty()) {
    std::fprintf(stderr, "the soak page did not reach its first checkpoint\n");
    status = 1;
  } else {
    first = settled_usage(app.pid());
    std::fprintf(stderr, "first checkpoint after %.0f s\n", seconds());
    server.route("/go-first", go);
    if (server.wait_for_prefix("/report?checkpoint=end", 4h).empty()) {
      std::fprintf(stderr, "the soak page did not reach its last checkpoint\n");
      status = 1;
    } else {
      end = settled_usage(app.pid());
      std::fprintf(stderr, "last checkpoint after %.0f s\n", seconds());
      server.route("/go-end", go);
    }
  }
  const std::string prefix = "/report?soak=";
  const std::string line = status ? "" : server.wait_for_prefix(prefix, 600s);
  app.kill();
  xvfb.TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (line.empty()) {
    std::fprintf(stderr, "the soak page did not report\n");
    return 1;
  }

  auto r = nlohmann::json::parse(cadenzo::percent_decode_lossy(line.substr(prefix.size())));
  const long n = r["calls"];
  std::printf("%ld invoke calls (%ld one after another: %.1f s; %ld in bursts of %ld: %.1f s)\n", n,
              n / 2, r["sequentialMs"].get<double>() / 1000, n - n / 2, r["burst"].get<long>(),
              r["burstMs"].get<double>() / 1000);
  std::printf(
      "answered %ld, wrong answers %ld, errors %ld, second answers %ld, callbacks left %ld\n",
      r["answered"].get<long>(), r["wrong"].get<long>(), r["errors"].get<long>(),
      r["strayAnswers"].get<long>(), r["callbacksLeft"].get<long>());
  std::printf("%ld channel transfers of %ld bytes: %.1f s, received %ld, bad %ld\n",
              r["transfers"].get<long>(), r["transferSize"].get<long>(),
              r["transferMs"].get<double>() / 1000, r["transfersReceived"].get<long>(),
              r["transfersBad"].get<long>());
  print_usage("after 10,000 calls + warm-up", first);
  print_usage("after the transfers", end);
  const double growth = static_cast<double>(end.rss_kib - first.rss_kib) / 1024;
  std::printf("RSS growth %.1f MiB (limit 5), threads %+ld, open fds %+ld\n", growth,
              end.threads - first.threads, end.fds() - first.fds());
  if (const auto added = new_descriptors(first, end); !added.empty())
    std::printf("new descriptors: %s\n", added.c_str());
  const bool flat = growth <= 5 && end.threads <= first.threads && end.fds() <= first.fds();
  const bool answered = r["answered"].get<long>() == n && r["wrong"] == 0 && r["errors"] == 0 &&
                        r["strayAnswers"] == 0 && r["callbacksLeft"] == 0 &&
                        r["transfersReceived"] == r["transfers"] && r["transfersBad"] == 0;
  if (!r["firstError"].get<std::string>().empty())
    std::printf("first error: %s\n", r["firstError"].get<std::string>().c_str());
  std::printf("flat: %s; every call answered once and rightly: %s\n", flat ? "yes" : "NO",
              answered ? "yes" : "NO");

  const auto& p = r["payloads"];
  if (p.contains("error")) {
    std::fprintf(stderr, "the payload benchmark failed: %s\n",
                 p["error"].get<std::string>().c_str());
    return 1;
  }
  std::printf(
      "\nraw bodies, ms per call (median block) and MiB/s; GET = a blob from the asset scheme,"
      "\nPOST = the body to the asset scheme answered by such a blob (the floor), invoke ="
      "\na command answering the raw body with itself\n");
  std::printf("%10s %6s %9s %9s %9s %10s %10s %10s %11s\n", "bytes", "calls", "GET ms", "POST ms",
              "invoke ms", "GET MiB/s", "POST MiB/s", "inv MiB/s", "invoke/POST");
  for (const char* size : {"1024", "65536", "1048576", "16777216"}) {
    const auto& m = p[size];
    auto ms = [&](const char* kind) { return m[kind]["ms"].get<double>(); };
    auto mibps = [&](const char* kind) { return m[kind]["mibps"].get<double>(); };
    std::printf("%10s %6d %9.2f %9.2f %9.2f %10.1f %10.1f %10.1f %10.2fx\n", size,
                m["calls"].get<int>(), ms("get"), ms("floor"), ms("invoke"), mibps("get"),
                mibps("floor"), mibps("invoke"), mibps("invoke") / mibps("floor"));
  }
  return flat && answered ? 0 : 1;
}
