// The engine's memory over a day of one long-lived page: the program and a bare WebKitGTK window
// (bare_webview_window, given the same engine settings) each reload a page with images and
// audio elements `reloads` times, once per cache model of the engine, under a private Xvfb.
//
//   build/bin/reload_memory_benchmark [reloads=1000] [models=web-browser,document-browser,viewer]
//
// The page reloads itself as soon as it has loaded (and reported so); every tenth of the way it
// waits 1.5 s first, and the PSS summed over the program and every process below it is read
// then. Printed per run: the PSS at each checkpoint, and the median time of a reload (from the
// page asking for it to the new page's load event, as the page measured it) in each tenth.
// Contenders take turns, the order changing every model, with fresh home and XDG folders each. Run
// nothing else that maps the same binaries meanwhile (PSS splits shared pages among every process
// that maps them).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

constexpr int kImages = 6;
constexpr int kAudios = 2;
constexpr auto kPause = 1500ms;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 24-bit BMP of `width` x `height` with a pattern of its own, so that no two images are alike.
std::string bitmap(int width, int height, int seed) {
  const int row = (width * 3 + 3) & ~3;
  std::string out = "BM";
  put_le(out, static_cast<std::uint32_t>(54 + row * height), 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, static_cast<std::uint32_t>(width), 4);
  put_le(out, static_cast<std::uint32_t>(height), 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, static_cast<std::uint32_t>(row * height), 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (int y = 0; y < height; ++y) {
    std::string line(static_cast<std::size_t>(row), '\0');
    for (int x = 0; x < width; ++x) {
      line[static_cast<std::size_t>(x * 3)] = static_cast<char>((x * seed) & 0xff);
      line[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>((y + seed * 31) & 0xff);
      line[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>(((x ^ y) + seed) & 0xff);
    }
    out += line;
  }
  return out;
}

// One second of a 16-bit stereo tone at 44.1 kHz.
std::string wave(int seed) {
  const int frames = 44100;
  std::string out = "RIFF";
  put_le(out, static_cast<std::uint32_t>(36 + frames * 4), 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 2, 2);
  put_le(out, 44100, 4);
  put_le(out, 44100 * 4, 4);
  put_le(out, 4, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, static_cast<std::uint32_t>(frames * 4), 4);
  for (int i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::uint32_t>(((i * (seed + 3)) % 200 - 100) * 50);
    put_le(out, sample, 2);
    put_le(out, sample, 2);
  }
  return out;
}

std::string page() {
  std::string html = "<!doctype html><html><head><title>reload</title></head><body>";
  for (int i = 0; i < kImages; ++i)
    html += "<img src=\"/image" + std::to_string(i) + ".bmp\" width=\"160\">";
  for (int i = 0; i < kAudios; ++i)
    html += "<audio preload=\"auto\" controls src=\"/sound" + std::to_string(i) + ".wav\"></audio>";
  // The count lives in the tab's session storage, which a reload keeps.
  html += R"(<script>
    addEventListener('load', () => {
      const params = new URLSearchParams(location.search);
      const every = Number(params.get('every')), last = Number(params.get('last'));
      const n = Number(sessionStorage.getItem('n') || 0);
      // From asking for the reload to the load event of the new page.
      const ms = n > 0 ? Date.now() - Number(sessionStorage.getItem('asked')) : 0;
      fetch('/report?run=' + params.get('run') + '&n=' + n + '&ms=' + ms).then(() => {
        if (n >= last) return;
        setTimeout(() => {
          sessionStorage.setItem('n', String(n + 1));
          sessionStorage.setItem('asked', String(Date.now()));
          location.reload();
        }, n % every == 0 ? 1500 : 0);
      });
    });
  </script></body></html>)";
  return html;
}

struct Run {
  std::vector<double> pss;        // at each checkpoint
  std::vector<double> reload_ms;  // median reload time in each stretch
  bool complete = false;
};

Run run(HttpServer& server, const Contender& contender, int reloads, int id) {
  const int every = std::max(1, reloads / 10);
  const auto home = fresh_temporary_folder("cadenzo-reload-");
  const auto environment = new_user_environment(home, contender.environment);
  const std::string run_id = std::to_string(id);
  Run result;
  {
    Process process({contender.program,
                     server.url("/page.html?run=" + run_id + "&every=" + std::to_string(every) +
                                "&last=" + std::to_string(reloads))},
                    environment);
    std::vector<double> stretch;
    for (int n = 0; n <= reloads; ++n) {
      const std::string prefix = "/report?run=" + run_id + "&n=" + std::to_string(n) + "&ms=";
      const std::string report = server.wait_for_prefix(prefix, 60s);
      if (report.empty()) {
        std::fprintf(stderr, "%s: no report %d\n", contender.label.c_str(), n);
        break;
      }
      if (n > 0)
        stretch.push_back(std::atof(report.c_str() + prefix.size()));
      if (n % every == 0) {
        // The page waits kPause before its next reload.
        std::this_thread::sleep_for(kPause - 200ms);
        result.pss.push_back(tree_pss_mib(process.pid()));
        if (n > 0)
          result.reload_ms.push_back(median(std::exchange(stretch, {})));
        std::fprintf(stderr, "  %-24s n=%4d  %7.1f MiB\n", contender.label.c_str(), n,
                     result.pss.back());
      }
      result.complete = n == reloads;
    }
    process.kill();
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int reloads = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  std::vector<std::string> models;
  {
    std::istringstream list(argc > 2 ? argv[2] : "web-browser,document-browser,viewer");
    for (std::string model; std::getline(list, model, ',');)
      models.push_back(model);
  }
  XvfbEnvironment xvfb;
  xvfb.SetUp();
  if (::testing::Test::HasFatalFailure())
    return 1;
  HttpServer server;
  server.route("/page.html", {200, "text/html", page(), {}});
  for (int i = 0; i < kImages; ++i)
    server.route("/image" + std::to_string(i) + ".bmp",
                 {200, "image/bmp", bitmap(320 + 16 * i, 240, i + 1), {}});
  for (int i = 0; i < kAudios; ++i)
    server.route("/sound" + std::to_string(i) + ".wav", {200, "audio/wav", wave(i), {}});

  std::printf("%d reloads; PSS (MiB) at every %d, and median ms per reload in each stretch\n",
              reloads, std::max(1, reloads / 10));
  int id = 0, failures = 0;
  for (std::size_t m = 0; m < models.size(); ++m) {
    // The engine's sandbox on in both, as in the program.
    std::vector<Contender> contenders = {
        {"cadenzo " + models[m],
         CADENZO_GTK_TEST_APP,
         {{"CADENZO_TEST_CACHE_MODEL", models[m]}, {"CADENZO_TEST_SANDBOX", "1"}}},
        {"bare " + models[m],
         CADENZO_BARE_WINDOW,
         {{"BARE_CACHE_MODEL", models[m]}, {"WEBKIT_FORCE_SANDBOX", "1"}}}};
    if (m % 2)
      std::swap(contenders[0], contenders[1]);
    for (const auto& contender : contenders) {
      const Run result = run(server, contender, reloads, ++id);
      failures += !result.complete;
      std::printf("%-24s pss:", contender.label.c_str());
      for (double pss : result.pss)
        std::printf(" %6.1f", pss);
      std::printf("\n%-24s ms: ", "");
      for (double ms : result.reload_ms)
        std::printf(" %6.1f", ms);
      std::printf("   (median %.1f)\n", median(result.reload_ms));
      std::fflush(stdout);
    }
  }
  xvfb.TearDown();
  return failures ? 1 : 0;
}
