// A day of a page that listens, in the real engine, under a private Xvfb it starts itself:
//
//   build/bin/listeners_benchmark [navigations] [emissions-per-second] [app]
//
// The page (tests/e2e/listeners_page.html) listens to ten events through the event module and
// then goes on to a new document of itself, `navigations` times (10,000 by default; reloads and
// replacements in turns), while a worker of the app emits those events in turns, 100 a second by
// default. At checkpoints (after 10 and 100 navigations, then every tenth of the run) the page
// waits for a few emissions, checks that every handler call carried one of its own ids, and
// reports the page listeners the app holds and the length of the script an emission hands to it;
// the benchmark then reads the app process's resident memory once it has run for 1.5 s more. It
// fails when memory grew by more than 5 MiB from the checkpoint at a tenth of the run to the
// end, when the registry or the ids an emission carries grew, or when a page missed its
// emissions or was handed an id that is not its own.
//
// `app` runs another build of the test app (for a comparison with an older one); by default the
// test app of this build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

using namespace cadenzo::testing;
using namespace std::chrono_literals;

namespace {

// Resident memory of a process in KiB, and the anonymous part of it (heap and other private
// memory; the rest maps files).
std::pair<long, long> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0, anon = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:"))
      rss = std::stol(line.substr(6));
    else if (line.starts_with("RssAnon:"))
      anon = std::stol(line.substr(8));
  }
  return {rss, anon};
}

struct Checkpoint {
  long navigations = 0;
  double seconds = 0;
  long rss_kib = 0, anon_kib = 0;
  long registry = 0, ids = 0, script_bytes = 0, received = 0, wrong = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const long navigations = argc > 1 ? std::stol(argv[1]) : 10000;
  const long per_second = argc > 2 ? std::stol(argv[2]) : 100;
  const std::string program = argc > 3 ? argv[3] : CADENZO_GTK_TEST_APP;
  std::vector<long> marks;
  for (long mark : {10L, 100L})
    if (mark < navigations / 10)
      marks.push_back(mark);
  for (long tenth = 1; tenth <= 10; ++tenth)
    if (long mark = navigations * tenth / 10; mark > 0 && (marks.empty() || mark > marks.back()))
      marks.push_back(mark);
  std::string checkpoints;
  for (long mark : marks)
    checkpoints += (checkpoints.empty() ? "" : ",") + std::to_string(mark);

  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;
  HttpServer server;
  const auto home = std::filesystem::temp_directory_path() /
                    ("cadenzo-listeners-" + std::to_string(std::random_device()()));
  Process app({program, "orrin://localhost/listeners.html?navigations=" +
                            std::to_string(navigations) + "&perSecond=" +
                            std::to_string(per_second) + "&checkpoints=" + checkpoints +
                            "&report=" + server.url("")},
              private_home_environment(home.string()));
  const auto started = std::chrono::steady_clock::now();
  const HttpResponse go{200, "text/plain", "", {{"Access-Control-Allow-Origin", "*"}}};

  std::printf("%ld navigations of a page listening to 10 events, %ld emissions a second\n",
              navigations, per_second);
  std::printf("%11s %8s %10s %10s %9s %4s %13s %9s %6s\n", "navigations", "seconds", "RSS MiB",
              "anon MiB", "registry", "ids", "script bytes", "received", "wrong");
  std::vector<Checkpoint> seen;
  std::string failure;
  for (long mark : marks) {
    const std::string prefix = "/report?checkpoint=" + std::to_string(mark) + "&facts=";
    const std::string line = server.wait_for(
        [&](const std::string& r) { return r.starts_with(prefix) || r.starts_with("/report?error="); },
        2h);
    if (line.empty() || !line.starts_with(prefix)) {
      failure = line.empty() ? "the page did not reach " + std::to_string(mark) + " navigations"
                             : "the page failed: " + cadenzo::percent_decode_lossy(line);
      break;
    }
    Checkpoint c;
    c.navigations = mark;
    std::this_thread::sleep_for(1500ms);
    std::tie(c.rss_kib, c.anon_kib) = resident_kib(app.pid());
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    server.route("/go-" + std::to_string(mark), go);
    auto facts =
        nlohmann::json::parse(cadenzo::percent_decode_lossy(line.substr(prefix.size())));
    c.registry = facts["registry"];
    c.ids = facts["ids"];
    c.script_bytes = facts["scriptBytes"];
    c.received = facts["received"];
    c.wrong = facts["wrong"];
    std::printf("%11ld %8.0f %10.1f %10.1f %9ld %4ld %13ld %9ld %6ld\n", c.navigations, c.seconds,
                static_cast<double>(c.rss_kib) / 1024, static_cast<double>(c.anon_kib) / 1024,
                c.registry, c.ids, c.script_bytes, c.received, c.wrong);
    std::fflush(stdout);
    seen.push_back(c);
  }
  app.kill();
  xvfb.TearDown();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }

  // From the checkpoint at a tenth of the run: the first navigations warm the engine up.
  const Checkpoint* base = &seen.front();
  for (const auto& c : seen)
    if (c.navigations <= navigations / 10)
      base = &c;
  const Checkpoint& end = seen.back();
  const double growth = static_cast<double>(end.rss_kib - base->rss_kib) / 1024;
  bool same_size = true, delivered = true;
  for (const auto& c : seen) {
    same_size = same_size && c.registry == seen.front().registry && c.ids == seen.front().ids;
    delivered = delivered && c.received > 0 && c.wrong == 0;
  }
  std::printf("RSS %+.1f MiB from %ld to %ld navigations (limit 5); registry %ld -> %ld, "
              "ids per emission %ld -> %ld, script %ld -> %ld bytes\n",
              growth, base->navigations, end.navigations, seen.front().registry, end.registry,
              seen.front().ids, end.ids, seen.front().script_bytes, end.script_bytes);
  const bool flat = growth <= 5 && same_size;
  std::printf("flat: %s; every page got its emissions and only its own ids: %s\n",
              flat ? "yes" : "NO", delivered ? "yes" : "NO");
  return flat && delivered ? 0 : 1;
}
