// The real application on GTK + WebKitGTK under a private Xvfb, against pages served from
// 127.0.0.1. Each test runs the app as its own process with a time limit.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Generous: under `ctest -j4` on a shared two-core machine the app, its web process (started
// through bwrap) and a page can take tens of seconds; a page that never reports still fails.
constexpr auto kLoadTimeout = 60s;

std::string report_script(const std::string& query_expression) {
  return "<script>fetch('/report?' + " + query_expression + ");</script>";
}

HttpResponse page(const std::string& title, const std::string& body) {
  return {200,
          "text/html",
          "<!doctype html><html><head><title>" + title + "</title></head><body>" + body +
              "</body></html>",
          {}};
}

class GtkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    home = fs::temp_directory_path() / ("cadenzo-e2e-" + std::to_string(random()));
    fs::create_directories(home / "Downloads");
    // GLib reads the user's folders from this file (not from the environment): the engine's
    // downloads folder is the one the download test looks at.
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    server.route("/", page("E2E", report_script("'loaded=' + encodeURIComponent(document.title) + "
                                                "'&w=' + innerWidth + '&h=' + innerHeight")));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::map<std::string, std::string> environment() const {
    return private_home_environment(home.string());
  }

  std::unique_ptr<Process> start_app(const std::string& path = "/") {
    return start_app_at(server.url(path));
  }
  std::unique_ptr<Process> start_app_at(const std::string& url) {
    return std::make_unique<Process>(std::vector<std::string>{CADENZO_GTK_TEST_APP, url},
                                     environment());
  }

  std::size_t count_requests(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      n += r.starts_with(prefix);
    return n;
  }

  HttpServer server;
  fs::path home;
};

TEST_F(GtkEndToEnd, WindowMainAppearsWithTitleAndSizeAndLoadsTheConfiguredPage) {
  auto app = start_app();
  EXPECT_EQ(app->wait_for_line("ready", kLoadTimeout),
            "ready title=Cadenzo inner=800x600 windows=1");
  EXPECT_EQ(server.wait_for_prefix("/report?loaded=", kLoadTimeout),
            "/report?loaded=E2E&w=800&h=600");
}

TEST_F(GtkEndToEnd, AssetSchemeServesThePlaceholderAndFallsBackToIt) {
  server.route("/assets", page("assets", R"(<script>
    async function probe(name, url) {
      try {
        const r = await fetch(url);
        const text = await r.text();
        return name + '=' + r.status + ',' + r.headers.get('content-type') + ',' + text.includes('Ze Zedavov');
      } catch (e) { return name + '=failed:' + e; }
    }
    Promise.all([probe('root', 'orrin://localhost/'), probe('unknown', 'orrin://localhost/no/such/file')])
      .then(parts => fetch('/report?' + parts.map(encodeURIComponent).join('&')));
  </script>)"));
  auto app = start_app("/assets");
  auto report = server.wait_for_prefix("/report?", kLoadTimeout);
  EXPECT_EQ(report, "/report?root%3D200%2Ctext%2Fhtml%2Ctrue&unknown%3D200%2Ctext%2Fhtml%2Ctrue");
}

TEST_F(GtkEndToEnd, WindowOpenAndBlankTargetsOpenNothing) {
  server.route("/popup", page("popup", R"(<a id="blank" href="/opened-blank" target="_blank">x</a>
    <script>
      const opened = window.open('/opened');
      document.getElementById('blank').click();
      setTimeout(() => fetch('/report?popup-null=' + (opened === null) + '&still=' + location.pathname), 1500);
    </script>)"));
  auto app = start_app("/popup");
  EXPECT_EQ(server.wait_for_prefix("/report?popup-null=", kLoadTimeout),
            "/report?popup-null=true&still=/popup");
  EXPECT_EQ(count_requests("/opened"), 0u);
  EXPECT_TRUE(app->wait_for_line("ready", 1s).ends_with("windows=1"));
}

TEST_F(GtkEndToEnd, DownloadLinksAndAttachmentsSaveNothing) {
  server.route("/song.wav", {200, "application/octet-stream", std::string(4096, 'x'), {}});
  server.route("/attachment", {200,
                               "application/zip",
                               std::string(4096, 'z'),
                               {{"Content-Disposition", "attachment; filename=\"mix.zip\""}}});
  server.route("/download",
               page("download", R"(<a id="d" href="/song.wav" download="song.wav">get</a>
    <script>
      document.getElementById('d').click();
      setTimeout(() => { location.href = '/attachment'; }, 500);
      // Reported again until one arrives: under load a report sent while the refused navigation
      // is still being decided can be dropped with it.
      setTimeout(() => setInterval(() => fetch('/report?after=' + location.pathname), 500), 2500);
    </script>)"));
  auto app = start_app("/download");
  EXPECT_EQ(server.wait_for_prefix("/report?after=", kLoadTimeout), "/report?after=/download")
      << ::testing::PrintToString(server.requests());
  // Looked for once the app has gone: while it runs, the engine makes and removes folders under
  // home (its runtime folder's sandbox records and sockets), and a walk that meets one vanishing
  // would fail the test for nothing.
  app->kill();
  std::vector<std::string> saved;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.find("song") != std::string::npos || name.find("mix") != std::string::npos ||
        name.find("attachment") != std::string::npos)
      saved.push_back(it->path().string());
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_TRUE(saved.empty()) << saved.front();
  EXPECT_TRUE(fs::is_empty(home / "Downloads"));
}

TEST_F(GtkEndToEnd, RealCloseRequestEndsTheProcessWithZero) {
  auto app = start_app();
  ASSERT_FALSE(server.wait_for_prefix("/report?loaded=", kLoadTimeout).empty());
  ASSERT_TRUE(send_close_request(app->pid()));
  auto status = app->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << ::testing::PrintToString(app->lines());
  EXPECT_EQ(*status, 0);
  auto lines = app->lines();
  std::vector<std::string> tail(lines.begin() + 1, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"close-requested", "destroyed", "exit"}));
}

// Only the user closes the window: a page's window.close() does nothing, as in browsers for a
// window that no script opened.
TEST_F(GtkEndToEnd, APageCallingWindowCloseLeavesTheWindowOpen) {
  server.route("/closer", page("closer", R"(<script>
    window.close();
    setTimeout(() => fetch('/report?after-close=' + location.pathname), 1500);
  </script>)"));
  auto app = start_app("/closer");
  EXPECT_EQ(server.wait_for_prefix("/report?after-close=", kLoadTimeout),
            "/report?after-close=/closer");
  EXPECT_FALSE(app->wait_exit(1s).has_value());
  auto lines = app->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "close-requested"), 0)
      << ::testing::PrintToString(lines);
}

// The session's end (SIGTERM), a terminal's interrupt (SIGINT) and a hang-up (SIGHUP) take the
// same road as the system's quit request: the exit event, then status 0, without a close request.
TEST_F(GtkEndToEnd, TerminationSignalsEndTheAppThroughItsExitEventWithZero) {
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    const std::size_t loads = count_requests("/report?loaded=");
    auto app = start_app();
    ASSERT_TRUE(server.wait_for_count("/report?loaded=", loads + 1, kLoadTimeout));
    ASSERT_EQ(::kill(app->pid(), number), 0);
    auto status = app->wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << ::testing::PrintToString(app->lines());
    EXPECT_EQ(*status, 0);
    auto lines = app->lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              std::vector<std::string>{"exit"});
  }
}

TEST_F(GtkEndToEnd, CookiesAndLocalStorageSurviveARestart) {
  server.route("/store", page("store", R"(<script>
    const before = localStorage.getItem('k') + ',' + document.cookie;
    localStorage.setItem('k', 'v');
    document.cookie = 'c=1; max-age=3600';
    fetch('/report?store=' + encodeURIComponent(before));
  </script>)"));
  for (const char* expected : {"/report?store=null%2C", "/report?store=v%2Cc%3D1"}) {
    auto app = start_app("/store");
    EXPECT_TRUE(server.wait_for_count(expected, 1, kLoadTimeout)) << expected;
    ASSERT_TRUE(send_close_request(app->pid()));
    ASSERT_EQ(app->wait_exit(20s), 0);
  }
  EXPECT_TRUE(fs::exists(home / "data" / "com.cadenzo.app.desktop" / "cookies.sqlite"));
}

TEST_F(GtkEndToEnd, BackMouseButtonDispatchesDomEventsThenGoesBackUnlessCancelled) {
  const std::string listen = R"(<script>
    const seen = [];
    const note = (e) => { seen.push(e.type + ':' + e.button + ':' + e.cancelable);
                          if (e.type === 'mouseup') {
                            if (CANCEL) e.preventDefault();
                            fetch('/report?buttons-' + location.pathname.slice(1) + '=' + seen.join(','));
                          } };
    addEventListener('mousedown', note);
    addEventListener('mouseup', note);
  </script><div style="width:100vw;height:100vh"></div>)";
  auto with_cancel = [&](bool cancel) {
    std::string text = listen;
    text.replace(text.find("CANCEL"), 6, cancel ? "true" : "false");
    return text;
  };
  // pageshow also fires when the page comes back from the back-forward cache.
  server.route("/first", page("first", R"(<script>
    addEventListener('pageshow', () => fetch('/report?first-loaded=1'));
    if (!sessionStorage.getItem('went')) {
      sessionStorage.setItem('went', '1');
      setTimeout(() => location.href = '/keep', 300);
    }
  </script>)"));
  server.route("/keep", page("keep", with_cancel(true) + report_script("'keep-loaded=1'")));
  auto app = start_app("/first");
  ASSERT_TRUE(server.wait_for_count("/report?keep-loaded", 1, kLoadTimeout));
  std::this_thread::sleep_for(300ms);
  // The window is centred on the 1440 x 900 screen.
  ASSERT_TRUE(click_button_at(720, 450, 8));
  EXPECT_EQ(server.wait_for_prefix("/report?buttons-keep=", kLoadTimeout),
            "/report?buttons-keep=mousedown:3:true,mouseup:3:true");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count_requests("/report?first-loaded"), 1u);  // cancelled: stays

  server.route("/keep", page("keep", with_cancel(false) + report_script("'keep-loaded=1'")));
  app->kill();
  app = start_app("/first");
  ASSERT_TRUE(server.wait_for_count("/report?keep-loaded", 2, kLoadTimeout));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(click_button_at(720, 450, 8));
  EXPECT_TRUE(server.wait_for_count("/report?first-loaded", 3, kLoadTimeout));
}

// ---- The page bridge in the real engine ---------------------------------------------------------

nlohmann::json report_value(const std::string& request, const std::string& key) {
  const std::string prefix = "/report?" + key + "=";
  if (!request.starts_with(prefix))
    return nullptr;
  return nlohmann::json::parse(percent_decode_lossy(request.substr(prefix.size())));
}

// Resizes the window of `pid`, whose web content is still 800 x 600, so that its web content
// gets `width` x `height`: the menu bar above the web view keeps the rest of the height.
bool resize_content(pid_t pid, unsigned int width, unsigned int height) {
  auto outer = window_size(pid);
  if (!outer || outer->second < 600)
    return false;
  return resize_window(pid, width, height + (outer->second - 600));
}

TEST_F(GtkEndToEnd, BridgeGlobalsAndInvokeOnTheLocalPage) {
  auto app = start_app_at("orrin://localhost/bridge.html?report=" + server.url(""));
  auto results = report_value(server.wait_for_prefix("/report?bridge=", kLoadTimeout), "bridge");
  ASSERT_FALSE(results.is_null());
  EXPECT_EQ(results["isOrrin"], nlohmann::json::parse(R"([true, "false,false,false"])"));
  EXPECT_EQ(results["internals"], "false,false,false");
  EXPECT_EQ(results["invoke"], "false,false,false");
  EXPECT_EQ(results["ipcFrozen"], true);
  EXPECT_EQ(results["metadata"],
            nlohmann::json::parse(
                R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})"));
  EXPECT_EQ(results["path"], nlohmann::json::parse(R"({"sep":"/","delimiter":":"})"));
  EXPECT_EQ(results["pattern"], nlohmann::json::parse(R"(["brownfield", true])"));
  EXPECT_EQ(results["convert"], "ipc://localhost/a%20b");
  EXPECT_EQ(results["noPayload"],
            nlohmann::json::parse(R"(["resolved", {"type":"application/json","json":{}}])"));
  EXPECT_EQ(results["nested"],
            nlohmann::json::parse(
                R"(["resolved", {"type":"application/json","json":{"nested":[1,2,3]}}])"));
  EXPECT_EQ(
      results["topLevel"],
      nlohmann::json::parse(R"(["resolved", {"type":"application/octet-stream","raw":[4,5]}])"));
  EXPECT_EQ(results["withHeaders"],
            nlohmann::json::parse(
                R"(["resolved", {"type":"application/json","json":{"a":1},"header":"object"}])"));
  EXPECT_EQ(results["withHeadersObject"],
            nlohmann::json::parse(
                R"(["resolved", {"type":"application/json","json":{"a":2},"header":"pairs"}])"));
  EXPECT_EQ(results["fail"], nlohmann::json::parse(R"(["rejected", "boom"])"));
  EXPECT_EQ(results["raw"], nlohmann::json::parse(R"(["resolved", true, [1,2,255]])"));
  EXPECT_EQ(results["refusedTray"],
            nlohmann::json::parse(R"(["rejected", "plugin tray not found"])"));
  EXPECT_EQ(results["print"], "function");
  EXPECT_EQ(results["repeatedDraws"], nlohmann::json::parse("[1, 2]"));
  EXPECT_EQ(results["version"], nlohmann::json::parse(R"(["resolved", "0.1.0"])"));
}

TEST_F(GtkEndToEnd, RemotePagesAreRefusedOnBothTransports) {
  const std::string invoke = R"(<script>
    window.__ORRIN_INTERNALS__.invoke('plugin:app|version').then(
      (v) => fetch('/report?answer=' + encodeURIComponent(JSON.stringify(['resolved', v]))),
      (e) => fetch('/report?answer=' + encodeURIComponent(JSON.stringify(['rejected', e]))))
  </script>)";
  server.route("/remote", page("remote", invoke));
  // The page's policy blocks the ipc scheme, so the bridge falls back to the message handler.
  auto blocked = page("csp", invoke);
  blocked.headers.emplace_back("Content-Security-Policy", "connect-src 'self'");
  server.route("/csp", blocked);
  const auto refused =
      nlohmann::json::parse(R"(["rejected", "Command plugin:app|version not allowed by ACL"])");
  for (const char* path : {"/remote", "/csp"}) {
    SCOPED_TRACE(path);
    const std::size_t before = count_requests("/report?answer=");
    auto app = start_app(path);
    ASSERT_TRUE(server.wait_for_count("/report?answer=", before + 1, kLoadTimeout));
    auto requests = server.requests();
    std::string last;
    for (const auto& r : requests)
      if (r.starts_with("/report?answer="))
        last = r;
    EXPECT_EQ(report_value(last, "answer"), refused);
  }
}

TEST_F(GtkEndToEnd, MessagesFromAnIframeCountAsTheIframesOrigin) {
  // The iframe relays the message it is given through its own window.ipc.
  server.route("/frame", page("frame", R"(<script>
    addEventListener('message', (event) => window.ipc.postMessage(event.data))
  </script>)"));
  const std::string key = "test-key-0123456789a";
  auto app = std::make_unique<Process>(
      std::vector<std::string>{
          CADENZO_GTK_TEST_APP,
          "orrin://localhost/frames.html?key=" + key + "&report=" + server.url(""), key},
      environment());
  auto results = report_value(server.wait_for_prefix("/report?frames=", kLoadTimeout), "frames");
  ASSERT_FALSE(results.is_null());
  EXPECT_EQ(results["top"],
            nlohmann::json::parse(R"(["resolved", {"type":"<none>","json":{"from":"page"}}])"));
  EXPECT_EQ(
      results["frame"],
      nlohmann::json::parse(R"(["rejected", "Command plugin:test|echo not allowed by ACL"])"));
}

TEST_F(GtkEndToEnd, DragRegionsStartDraggingExceptOnClickableChildren) {
  auto app = start_app_at("orrin://localhost/bridge.html?report=" + server.url(""));
  ASSERT_FALSE(server.wait_for_prefix("/report?bridge=", kLoadTimeout).empty());
  // The window's content starts at (320, 150) on the 1440 x 900 screen (centred, no decorations).
  struct Click {
    int x, y;
    bool drags;
    const char* what;
  } clicks[] = {
      {80, 280, true, "bare area of a deep region"},
      {30, 230, false, "button inside a deep region"},
      {280, 280, true, "a \"true\" region itself"},
      {230, 230, false, "child of a \"true\" region"},
      {420, 230, true, "a button that is itself a \"true\" region"},
  };
  std::size_t expected = 0;
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.what);
    ASSERT_TRUE(click_button_at(320 + click.x, 150 + click.y, 1));
    std::this_thread::sleep_for(700ms);  // longer than a double click
    expected += click.drags;
    std::size_t seen = 0;
    for (const auto& line : app->lines())
      seen += line == "window-command start_dragging";
    EXPECT_EQ(seen, expected);
  }
}

// The bridge scripts keep their own names to themselves: a page may declare any of them, and
// the only globals they add are the ones pages rely on. Zoom keys are on, so the zoom script
// runs too, and it still sends its clamped levels.
TEST_F(GtkEndToEnd, BridgeScriptsAddOnlyTheirPublicGlobalsAndZoomKeysStillWork) {
  auto with_zoom = environment();
  with_zoom["CADENZO_TEST_ZOOM_HOTKEYS"] = "1";
  auto app = std::make_unique<Process>(
      std::vector<std::string>{CADENZO_GTK_TEST_APP,
                               "orrin://localhost/globals.html?report=" + server.url("")},
      with_zoom);
  auto results = report_value(server.wait_for_prefix("/report?globals=", kLoadTimeout), "globals");
  ASSERT_FALSE(results.is_null());
  EXPECT_EQ(results["declared"], true);
  EXPECT_EQ(results["loadErrors"], nlohmann::json::array());
  EXPECT_EQ(results["pageLevel"], "page");
  EXPECT_EQ(results["added"], nlohmann::json::parse(R"([
      "__ORRIN_EVENT_PLUGIN_INTERNALS__", "__ORRIN_INTERNALS__",
      "__internal_unstable_listeners_function_id__", "isOrrin"])"));

  const std::vector<double> expected = {1.2, 1.4, 1, 0.8, 0.6, 0.4, 0.2, 0.2, 0.2, 0.4};
  const std::string prefix = "webview-command set_webview_zoom ";
  std::vector<double> levels;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       levels.size() < expected.size() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    levels.clear();
    for (const auto& line : app->lines())
      if (line.starts_with(prefix))
        levels.push_back(nlohmann::json::parse(line.substr(prefix.size()))["value"]);
  }
  ASSERT_EQ(levels.size(), expected.size()) << ::testing::PrintToString(app->lines());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(levels[i], expected[i], 1e-9) << "level " << i;
}

// ---- Events in the real engine ----------------------------------------------------------------

TEST_F(GtkEndToEnd, PageListenersReceiveEmissionsByTargetAndRealResizes) {
  auto app = start_app_at("orrin://localhost/events.html?report=" + server.url(""));
  auto results = report_value(server.wait_for_prefix("/report?events=", kLoadTimeout), "events");
  ASSERT_FALSE(results.is_null()) << ::testing::PrintToString(server.requests());
  const auto& ids = results["ids"];
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1].get<std::uint32_t>(), ids[0].get<std::uint32_t>() + 1);
  EXPECT_EQ(results["ping"], (nlohmann::json::array({
                                 {{"event", "ping"}, {"payload", nullptr}, {"id", ids[0]}},
                                 {{"event", "ping"}, {"payload", nullptr}, {"id", ids[1]}},
                             })));
  EXPECT_EQ(results["probeWindow"],
            nlohmann::json::parse(R"(["to-window", "to-any-label", "to-all"])"));
  EXPECT_EQ(results["probeApp"], nlohmann::json::parse(R"(["to-app", "to-all"])"));
  EXPECT_EQ(results["gone"],
            nlohmann::json::parse(
                R"([["big", 200000, [1, [2, {"it's": "\\\""}], null, true, -1.5e300]]])"));
  std::vector<int> burst(500);
  std::iota(burst.begin(), burst.end(), 0);
  EXPECT_EQ(results["burst"], nlohmann::json(burst));
  EXPECT_EQ(results["refused"], nlohmann::json::parse(R"([
      ["rejected", "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."],
      ["rejected", "invalid args `target` for command `listen`: unknown variant `Tray`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"],
      ["rejected", "invalid args `handler` for command `listen`: invalid type: string \"x\", expected u32"],
      ["rejected", "invalid args `eventId` for command `unlisten`: invalid type: string \"x\", expected u32"],
      ["resolved", null]])"));

  ASSERT_FALSE(server.wait_for_prefix("/report?armed=", kLoadTimeout).empty());
  ASSERT_TRUE(resize_content(app->pid(), 1000, 700));
  // The inner size in physical pixels, which are points at Xvfb's scale 1.
  EXPECT_EQ(report_value(server.wait_for_prefix("/report?resize=", kLoadTimeout), "resize"),
            nlohmann::json::parse(R"({"width": 1000, "height": 700})"))
      << ::testing::PrintToString(server.requests());
}

TEST_F(GtkEndToEnd, ACloseRequestListenerKeepsTheWindowOpenAndWithoutOneTheAppExits) {
  auto vetoing = start_app_at("orrin://localhost/events.html?veto=1&report=" + server.url(""));
  ASSERT_FALSE(server.wait_for_prefix("/report?armed=", kLoadTimeout).empty());
  ASSERT_TRUE(send_close_request(vetoing->pid()));
  auto close = report_value(server.wait_for_prefix("/report?close=", kLoadTimeout), "close");
  EXPECT_EQ(close["event"], "orrin://close-requested");
  EXPECT_EQ(close["payload"], nullptr);
  EXPECT_FALSE(vetoing->wait_exit(1s).has_value());
  auto lines = vetoing->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "close-requested"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "destroyed"), lines.end());
  // The page lives on and still hears its window.
  ASSERT_TRUE(resize_content(vetoing->pid(), 900, 650));
  EXPECT_EQ(report_value(server.wait_for_prefix("/report?resize=", kLoadTimeout), "resize"),
            nlohmann::json::parse(R"({"width": 900, "height": 650})"));
  vetoing->kill();

  auto closing = start_app_at("orrin://localhost/events.html?report=" + server.url(""));
  ASSERT_TRUE(server.wait_for_count("/report?armed=", 2, kLoadTimeout));
  ASSERT_TRUE(send_close_request(closing->pid()));
  EXPECT_EQ(closing->wait_exit(20s), 0);
  lines = closing->lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"close-requested", "destroyed", "exit"}));
}

// The close-request listener of a page that navigated away stays in the native registry, but
// the window's close is decided by the page showing now, which does not listen.
TEST_F(GtkEndToEnd, ACloseRequestListenerLeftBehindByANavigationDoesNotKeepTheWindowOpen) {
  auto app = start_app_at("orrin://localhost/events.html?veto=1&leave=1&report=" + server.url(""));
  ASSERT_TRUE(server.wait_for_count("/report?armed=", 2, kLoadTimeout))
      << ::testing::PrintToString(server.requests());
  ASSERT_TRUE(send_close_request(app->pid()));
  EXPECT_EQ(app->wait_exit(20s), 0);
  EXPECT_EQ(count_requests("/report?close="), 0u);
  auto lines = app->lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"close-requested", "destroyed", "exit"}));
}

// A page that comes back from the engine's back-forward cache has its handlers still, and the
// native side still hands it the ids of its listeners.
TEST_F(GtkEndToEnd, APageBackFromTheBackForwardCacheStillHearsItsListeners) {
  auto app = start_app_at("orrin://localhost/back_forward.html?report=" + server.url(""));
  const std::string line = server.wait_for(
      [](const std::string& r) {
        return r.starts_with("/report?back=") || r.starts_with("/report?reloaded=");
      },
      kLoadTimeout);
  ASSERT_FALSE(line.empty()) << ::testing::PrintToString(server.requests());
  if (line.starts_with("/report?reloaded="))
    GTEST_SKIP() << "the engine did not keep the page in its back-forward cache";
  auto back = report_value(line, "back");
  // 50 emissions a second for 1.5 s.
  EXPECT_GE(back["later"].get<int>() - back["back"].get<int>(), 25) << back;
}

// ---- Window and web-view commands in the real engine --------------------------------------------

// Xvfb has one 1440 x 900 screen at scale 1 and no window manager: window main's content is
// centred at (320, 150), and its frame is its content.
TEST_F(GtkEndToEnd, WindowAndWebViewCommandsAnswerTheLocalPage) {
  auto app = start_app_at("orrin://localhost/window.html?report=" + server.url(""));
  auto r = report_value(server.wait_for_prefix("/report?window=", kLoadTimeout), "window");
  ASSERT_FALSE(r.is_null()) << ::testing::PrintToString(server.requests());
  auto resolved = [](const char* json) {
    return nlohmann::json::array({"resolved", nlohmann::json::parse(json)});
  };
  auto rejected = [](const char* text) { return nlohmann::json::array({"rejected", text}); };
  EXPECT_EQ(r["innerSize"], resolved(R"({"width": 800, "height": 600})"));
  EXPECT_EQ(r["scaleFactor"], resolved("1"));
  EXPECT_EQ(r["title"], resolved(R"("Cadenzo")"));
  EXPECT_EQ(r["windows"], resolved(R"(["main"])"));
  EXPECT_EQ(r["webviews"], resolved(R"([{"window_label": "main", "label": "main"}])"));
  EXPECT_EQ(r["webviewSize"], resolved(R"({"width": 800, "height": 600})"));
  EXPECT_EQ(r["webviewPosition"], resolved(R"({"x": 0, "y": 0})"));
  EXPECT_EQ(r["visible"], resolved("true"));
  EXPECT_EQ(r["other"], rejected("window not found"));
  EXPECT_EQ(r["badLabel"], rejected("invalid args `label` for command `title`: invalid type: "
                                    "integer `5`, expected a string"));
  EXPECT_EQ(r["nan"], rejected("invalid args `x` for command `monitor_from_point`: invalid type: "
                               "null, expected f64"));
  EXPECT_EQ(r["activity"], rejected("Command activity_name not found"));
  EXPECT_EQ(r["devtools"], rejected("Command internal_toggle_devtools not found"));
  EXPECT_EQ(r["setTitle"], rejected("Command plugin:window|set_title not allowed by ACL"));

  // The one screen, whatever name the X server gives it.
  auto monitor = r["primary"][1];
  ASSERT_TRUE(monitor.is_object()) << r["primary"];
  EXPECT_TRUE(monitor["name"].is_string() || monitor["name"].is_null());
  monitor.erase("name");
  EXPECT_EQ(monitor, nlohmann::json::parse(R"({"size": {"width": 1440, "height": 900},
      "position": {"x": 0, "y": 0}, "scaleFactor": 1,
      "workArea": {"position": {"x": 0, "y": 0}, "size": {"width": 1440, "height": 900}}})"));
  EXPECT_EQ(r["monitors"], nlohmann::json::array({"resolved", {r["primary"][1]}}));
  EXPECT_EQ(r["current"], r["primary"]);
  EXPECT_EQ(r["inside"], r["primary"]);
  EXPECT_EQ(r["outside"], resolved("null"));
  ASSERT_EQ(r["cursor"][0], "resolved") << r["cursor"];
  EXPECT_TRUE(r["cursor"][1]["x"].is_number() && r["cursor"][1]["y"].is_number()) << r["cursor"];
  EXPECT_EQ(r["burst"], true);

  // Two toggles: the window fills the screen, then has its frame back. The frame is the content
  // and the menu bar above it, centred on the screen.
  const auto before = r["before"];
  ASSERT_TRUE(before.is_object()) << r;
  const int outer_height = before["size"]["height"];
  EXPECT_GT(outer_height, 600);
  EXPECT_EQ(before["size"]["width"], 800);
  EXPECT_EQ(before["position"], (nlohmann::json{{"x", 320}, {"y", (900 - outer_height) / 2}}));
  const auto whole_screen = nlohmann::json::parse(
      R"({"position": {"x": 0, "y": 0}, "size": {"width": 1440, "height": 900}})");
  EXPECT_EQ(r["maximized"], true);
  EXPECT_EQ(r["maximizedFrame"], whole_screen);
  EXPECT_EQ(r["restored"], false);
  EXPECT_EQ(r["after"], before);

  // A double click on the page's drag region maximises the window; its first press asks to drag.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(click_button_at(320 + 50, 150 + 50, 1));
  ASSERT_TRUE(click_button_at(320 + 50, 150 + 50, 1));
  auto clicked =
      report_value(server.wait_for_prefix("/report?dblclick=", kLoadTimeout), "dblclick");
  EXPECT_EQ(clicked["maximized"], true) << ::testing::PrintToString(app->lines());
  EXPECT_EQ(clicked["frame"], whole_screen);
  auto lines = app->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "window-command start_dragging"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "window-command internal_toggle_maximize"), 3);
}

// At GDK_SCALE=2 every point is two pixels: window main's 800 x 600 points of content are
// 1600 x 1200 physical pixels.
TEST_F(GtkEndToEnd, InnerSizeDoublesAtScaleFactorTwo) {
  auto scaled = environment();
  scaled["GDK_SCALE"] = "2";
  auto app = std::make_unique<Process>(
      std::vector<std::string>{CADENZO_GTK_TEST_APP,
                               "orrin://localhost/window.html?quick=1&report=" + server.url("")},
      scaled);
  auto r = report_value(server.wait_for_prefix("/report?window=", kLoadTimeout), "window");
  ASSERT_FALSE(r.is_null()) << ::testing::PrintToString(server.requests());
  auto resolved = [](const char* json) {
    return nlohmann::json::array({"resolved", nlohmann::json::parse(json)});
  };
  EXPECT_EQ(r["innerSize"], resolved(R"({"width": 1600, "height": 1200})"));
  EXPECT_EQ(r["webviewSize"], resolved(R"({"width": 1600, "height": 1200})"));
  EXPECT_EQ(r["scaleFactor"], resolved("2"));
  EXPECT_EQ(r["primary"][1]["size"], nlohmann::json::parse(R"({"width": 1440, "height": 900})"));
  EXPECT_EQ(r["primary"][1]["scaleFactor"], 2);
  EXPECT_EQ(r["burst"], true);
}

TEST_F(GtkEndToEnd, WindowAndWebViewCommandsAreRefusedToRemotePages) {
  server.route("/remote-window", page("remote", R"(<script>
    const ask = (command) => window.__ORRIN_INTERNALS__.invoke(command).then(
      (v) => ['resolved', v], (e) => ['rejected', e])
    Promise.all(['plugin:window|inner_size', 'plugin:window|internal_toggle_maximize',
                 'plugin:webview|get_all_webviews'].map(ask))
      .then((answers) => fetch('/report?remote=' + encodeURIComponent(JSON.stringify(answers))))
  </script>)"));
  auto app = start_app("/remote-window");
  EXPECT_EQ(report_value(server.wait_for_prefix("/report?remote=", kLoadTimeout), "remote"),
            nlohmann::json::parse(R"([
      ["rejected", "Command plugin:window|inner_size not allowed by ACL"],
      ["rejected", "Command plugin:window|internal_toggle_maximize not allowed by ACL"],
      ["rejected", "Command plugin:webview|get_all_webviews not allowed by ACL"]])"));
}

TEST_F(GtkEndToEnd, KilledWebProcessIsLoggedAndFollowedByAReload) {
  auto with_log = environment();
  with_log["CADENZO_TEST_LOG"] = "1";
  auto app = std::make_unique<Process>(std::vector<std::string>{CADENZO_GTK_TEST_APP, server.url()},
                                       with_log);
  ASSERT_FALSE(server.wait_for_prefix("/report?loaded=", kLoadTimeout).empty());
  auto web_processes = descendants_named(app->pid(), "WebKitWebProces");
  ASSERT_FALSE(web_processes.empty());
  for (pid_t pid : web_processes)
    ::kill(pid, SIGKILL);
  EXPECT_TRUE(server.wait_for_count("/report?loaded=", 2, kLoadTimeout))
      << ::testing::PrintToString(app->lines());
  EXPECT_FALSE(app->wait_exit(100ms).has_value());
  std::vector<std::string> logged;
  for (const auto& line : app->lines())
    if (line.starts_with("log "))
      logged.push_back(line);
  // Other lines (a warning about an option this platform ignores) may come before.
  const std::vector<std::string> crash = {"log web content process terminated",
                                          "log webview reloaded"};
  EXPECT_NE(std::search(logged.begin(), logged.end(), crash.begin(), crash.end()), logged.end())
      << ::testing::PrintToString(logged);
}

// Page scripts off stops the page's own scripts only: the bridge's start-up scripts and scripts
// the native side evaluates still run, and the bridge still carries commands both ways.
TEST_F(GtkEndToEnd, JavascriptDisabledStopsOnlyThePagesOwnScripts) {
  server.route("/quiet", page("quiet", R"html(<img src="/report?markup=1">
    <script>fetch('/report?page-script=1');</script>
    <img src="/missing.png" onerror="fetch('/report?page-attribute=1')">)html"));
  auto env = environment();
  env["CADENZO_TEST_JAVASCRIPT_DISABLED"] = "1";
  env["CADENZO_TEST_EVALUATE"] = R"((function probe() {
    const internals = window.__ORRIN_INTERNALS__;
    if (!internals || document.readyState !== 'complete') return setTimeout(probe, 50);
    const report = (outcome) => (value) =>
      fetch('/report?probe=' + encodeURIComponent(JSON.stringify([outcome, value])));
    internals.invoke('plugin:app|version').then(report('resolved'), report('rejected'));
  })())";
  auto app = std::make_unique<Process>(
      std::vector<std::string>{CADENZO_GTK_TEST_APP, server.url("/quiet")}, env);
  EXPECT_EQ(
      report_value(server.wait_for_prefix("/report?probe=", kLoadTimeout), "probe"),
      nlohmann::json::parse(R"(["rejected", "Command plugin:app|version not allowed by ACL"])"))
      << ::testing::PrintToString(server.requests());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count_requests("/report?markup="), 1u);
  EXPECT_EQ(count_requests("/report?page-"), 0u) << ::testing::PrintToString(server.requests());
}

// Without its web extension no page would have window.ipc: the program refuses to start, with
// one line on standard error and the status of every fatal start-up error.
TEST_F(GtkEndToEnd, AMissingWebExtensionIsAFatalStartUpError) {
  const fs::path alone = home / "bin" / "cadenzo";
  fs::create_directories(alone.parent_path());
  fs::copy_file(CADENZO_PROGRAM, alone);
  Process app({"/bin/sh", "-c", "exec \"$0\" 2>&1", alone.string()}, environment());
  EXPECT_EQ(app.wait_exit(20s), 101);
  EXPECT_EQ(
      app.lines(),
      std::vector<std::string>{
          "error while running orrin application: cannot find the web extension "
          "cadenzo-web-extension.so in " +
          alone.parent_path().string() + " or " +
          (alone.parent_path().parent_path() / "lib" / "cadenzo" / "web-extensions").string()});
}

TEST_F(GtkEndToEnd, WebDriverSessionNavigatesRunsAScriptAndTakesAScreenshot) {
  server.route("/second", page("Second page", "<h1>second</h1>"));
  const int port = free_port();
  auto environment_with_automation = environment();
  environment_with_automation["ORRIN_WEBVIEW_AUTOMATION"] = "true";
  Process driver({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)},
                 environment_with_automation);
  ClientResponse status;
  for (int i = 0; i < 100 && status.status != 200; ++i) {
    std::this_thread::sleep_for(100ms);
    status = http_request(port, "GET", "/status");
  }
  ASSERT_EQ(status.status, 200);

  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", CADENZO_GTK_TEST_APP}, {"args", {server.url("/")}}}}}}}}};
  auto created = http_request(port, "POST", "/session", capabilities.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string session = nlohmann::json::parse(created.body)["value"]["sessionId"];
  const std::string base = "/session/" + session;

  auto navigated = http_request(port, "POST", base + "/url",
                                nlohmann::json{{"url", server.url("/second")}}.dump());
  EXPECT_EQ(navigated.status, 200) << navigated.body;
  auto title =
      http_request(port, "POST", base + "/execute/sync",
                   R"({"script": "return document.title + '|' + innerWidth", "args": []})");
  EXPECT_EQ(nlohmann::json::parse(title.body)["value"], "Second page|800");
  auto shot = http_request(port, "GET", base + "/screenshot");
  ASSERT_EQ(shot.status, 200);
  const std::string png = nlohmann::json::parse(shot.body)["value"];
  EXPECT_TRUE(png.starts_with("iVBORw0KGgo")) << png.substr(0, 20);
  http_request(port, "DELETE", base);
}

// What the screen shows in one colour: how many pixels, and the mean x of them.
struct ColourPatch {
  long pixels = 0;
  double mean_x = 0;
};

// Reads the whole screen of $DISPLAY once and measures the pixels that `match` (r, g, b).
template <typename Match>
ColourPatch screen_patch(Match match) {
  ColourPatch patch;
  const ScreenImage screen = capture_screen();
  double sum_x = 0;
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
    const std::uint32_t pixel = screen.pixels[i];
    if (match((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff)) {
      ++patch.pixels;
      sum_x += static_cast<double>(i % static_cast<std::size_t>(screen.width));
    }
  }
  if (patch.pixels)
    patch.mean_x = sum_x / static_cast<double>(patch.pixels);
  return patch;
}

// The engine settings of the GTK layer (compositing, rendering on the CPU under a software GL
// renderer) must leave WebGL, video and CSS animations working, and on the screen.
TEST_F(GtkEndToEnd, WebGlVideoAndCssAnimationsReachTheScreen) {
  std::ifstream in(CADENZO_RENDERING_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  server.route("/rendering", {200, "text/html", text.str(), {}});
  // Made with GStreamer: videotestsrc num-buffers=60 pattern=solid-color
  // foreground-color=0xff00ff00 ! video/x-raw,width=200,height=150,framerate=30/1 ! vp8enc !
  // webmmux.
  std::ifstream video(CADENZO_GREEN_VIDEO, std::ios::binary);
  std::stringstream video_bytes;
  video_bytes << video.rdbuf();
  server.route("/green.webm", {200, "video/webm", video_bytes.str(), {}});
  auto app = start_app("/rendering");
  const std::string prefix = "/report?rendering=";
  const std::string line = server.wait_for_prefix(prefix, kLoadTimeout);
  ASSERT_FALSE(line.empty());
  const auto result = nlohmann::json::parse(percent_decode_lossy(line.substr(prefix.size())));
  EXPECT_EQ(result["webgl"], "255,0,0,255");
  EXPECT_EQ(result["animations"], 1);
  EXPECT_EQ(result["video"], "playing");

  // The WebGL canvas and the video are 200 x 150 each; their colours are counted with room for
  // the video's colour conversion. The blue square (60 x 60) slides 400 pixels a second, always
  // the same way and back to the start each second, so that two looks 300 ms apart find it 120
  // or 280 pixels away (sliding back and forth, it could be in the same place on both sides of a
  // turn).
  auto red = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return r == 255 && g == 0 && b == 0;
  };
  auto green = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return g > 180 && r < 90 && b < 90;
  };
  auto blue = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return b == 255 && r == 0 && g == 0;
  };
  // The page may report before its first frame reaches the screen.
  auto shown = [&] {
    return screen_patch(red).pixels > 200 * 150 * 9 / 10 &&
           screen_patch(green).pixels > 200 * 150 * 8 / 10;
  };
  for (int i = 0; i < 50 && !shown(); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(screen_patch(red).pixels, 200 * 150 * 9 / 10);
  EXPECT_GT(screen_patch(green).pixels, 200 * 150 * 8 / 10);
  const ColourPatch before = screen_patch(blue);
  std::this_thread::sleep_for(300ms);
  const ColourPatch after = screen_patch(blue);
  EXPECT_GT(before.pixels, 60 * 60 / 2);
  EXPECT_GT(after.pixels, 60 * 60 / 2);
  EXPECT_GT(std::abs(after.mean_x - before.mean_x), 20) << before.mean_x << " " << after.mean_x;
}

// Masters are often AAC in an MP4 container (M4A). The engine decodes it with GStreamer's libav
// plugin, which the package depends on: the page learns its length, the time advances as it
// plays, and Web Audio decodes it too.
TEST_F(GtkEndToEnd, AnM4aMasterPlaysAndDecodes) {
  const fs::path m4a = home / "take.m4a";
  // Two seconds of a 440 Hz tone: 87 buffers of 1,024 samples at 44.1 kHz.
  const std::string make =
      "gst-launch-1.0 -q audiotestsrc num-buffers=87 ! audio/x-raw,rate=44100,channels=2 ! "
      "audioconvert ! avenc_aac ! mp4mux ! filesink location='" + m4a.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0)
      << "cannot make an M4A (gst-launch-1.0 with gstreamer1.0-libav: scripts/install-deps.sh)";
  std::ifstream in(m4a, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  server.route("/take.m4a", {200, "audio/mp4", bytes.str(), {}});
  server.route("/media", page("media", R"(<audio id="take" src="/take.m4a"></audio><script>
    const take = document.getElementById('take');
    const report = (what) =>
      fetch('/report?media=' + encodeURIComponent(JSON.stringify(what)));
    const decoded = fetch('/take.m4a').then((r) => r.arrayBuffer())
      .then((b) => new AudioContext().decodeAudioData(b))
      .then((buffer) => buffer.duration, (e) => e.name);
    take.addEventListener('error', async () =>
      report({ error: take.error ? take.error.code : -1, decoded: await decoded }));
    take.addEventListener('loadedmetadata', async () => {
      const start = take.currentTime;
      take.muted = true;
      try { await take.play(); } catch (e) { report({ play: e.name }); return; }
      setTimeout(async () => report({ duration: take.duration,
                                      advanced: take.currentTime > start,
                                      decoded: await decoded }), 1000);
    });
  </script>)"));
  auto app = start_app("/media");
  const std::string prefix = "/report?media=";
  const std::string line = server.wait_for_prefix(prefix, kLoadTimeout);
  ASSERT_FALSE(line.empty());
  const auto result = nlohmann::json::parse(percent_decode_lossy(line.substr(prefix.size())));
  ASSERT_TRUE(result.contains("duration")) << result.dump();
  EXPECT_NEAR(result["duration"].get<double>(), 2.0, 0.1) << result.dump();
  EXPECT_EQ(result["advanced"], true) << result.dump();
  ASSERT_TRUE(result["decoded"].is_number()) << result.dump();
  EXPECT_NEAR(result["decoded"].get<double>(), 2.0, 0.1) << result.dump();
}

}  // namespace
}  // namespace cadenzo::testing
