// Menus and keys in the real application on GTK under a private Xvfb: the default menu bar, its
// accelerators and standard actions, the About panel, a page's own menu with a check item, keys
// that reach the page before the menu, menus updated while open, and context menus.

#include <gtest/gtest.h>

#include <X11/X.h>

#include <signal.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLoadTimeout = 30s;

class GtkMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    home = fs::temp_directory_path() / ("cadenzo-menus-" + std::to_string(random()));
    fs::create_directories(home);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::unique_ptr<Process> start_app_at(const std::string& url,
                                        const std::map<std::string, std::string>& extra = {}) {
    auto env = private_home_environment(home.string());
    env.insert(extra.begin(), extra.end());
    return std::make_unique<Process>(std::vector<std::string>{CADENZO_GTK_TEST_APP, url}, env);
  }
  std::unique_ptr<Process> start_menus_page(const std::map<std::string, std::string>& extra = {}) {
    return start_app_at("orrin://localhost/menus.html?report=" + server.url(""), extra);
  }
  std::unique_ptr<Process> start_menu_actions_page(const std::string& mode) {
    return start_app_at("orrin://localhost/menus.html?mode=" + mode + "&report=" + server.url(""));
  }
  // Serves a page with a text field that has the focus, whose capturing keydown listener reports
  // every key but a bare modifier ("Ctrl+Shift+z") and keeps those named in `keep` from the
  // application ("*": every key); the field reports its value on every input.
  std::unique_ptr<Process> start_keys_page(const std::string& keep) {
    server.route("/", {200,
                       "text/html",
                       R"(<!doctype html><title>keys</title>
      <input id="field">
      <script>
        const keep = new URLSearchParams(location.search).get('keep').split(',')
        const field = document.getElementById('field')
        const send = (key, value) => fetch('/report?' + key + '=' + encodeURIComponent(value))
        addEventListener('keydown', (e) => {
          if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return
          const name = (e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') +
                       e.key.toLowerCase()
          send('keydown', name)
          if (keep.includes(name) || keep.includes('*')) e.preventDefault()
        }, true)
        field.addEventListener('input', () => send('value', field.value))
        field.focus()
        send('ready', 1)
      </script>)",
                       {}});
    std::string query;
    for (char c : keep)
      query += c == '+' ? std::string("%2B") : std::string(1, c);
    auto app = start_app_at(server.url("/?keep=" + query));
    EXPECT_FALSE(server.wait_for_prefix("/report?ready=", kLoadTimeout).empty());
    std::this_thread::sleep_for(500ms);
    return app;
  }
  // Every report of `key` so far, in order.
  std::vector<std::string> reports(const std::string& key) {
    std::vector<std::string> out;
    const std::string prefix = "/report?" + key + "=";
    for (const auto& request : server.requests())
      if (request.starts_with(prefix))
        out.push_back(percent_decode_lossy(request.substr(prefix.size())));
    return out;
  }

  nlohmann::json report(const std::string& key) {
    const std::string prefix = "/report?" + key + "=";
    const auto request = server.wait_for_prefix(prefix, kLoadTimeout);
    if (!request.starts_with(prefix))
      return nullptr;
    return nlohmann::json::parse(percent_decode_lossy(request.substr(prefix.size())));
  }

  HttpServer server;
  fs::path home;
};

TEST_F(GtkMenus, PageMenuReplacesTheDefaultBarAndItsCheckItemToggles) {
  auto app = start_menus_page();
  const auto installed = report("installed");
  ASSERT_FALSE(installed.is_null()) << ::testing::PrintToString(server.requests());
  EXPECT_EQ(installed["before"], "Cadenzo,File,Edit,View,Window,Help");
  EXPECT_EQ(installed["after"], "Page,Tools");
  // The default menu came back as [rid, id]: a number and a text.
  EXPECT_EQ(installed["previous"], nlohmann::json::parse(R"(["number", "string"])"));
  EXPECT_EQ(installed["children"], nlohmann::json(std::vector<std::string>(6, "Submenu")));
  EXPECT_EQ(installed["size"], nlohmann::json::parse("[800, 600]"));
  // Its accelerator works from the keyboard, and the handler sees the state after the click.
  ASSERT_TRUE(press_key("k", true));
  const auto first = report("clicked");
  EXPECT_EQ(first, nlohmann::json::parse(R"({"id": "dark", "checked": true})"));
  ASSERT_TRUE(press_key("k", true));
  ASSERT_TRUE(server.wait_for_count("/report?clicked=", 2, kLoadTimeout));
  const auto requests = server.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(),
                      "/report?clicked=" +
                          std::string("%7B%22id%22%3A%22dark%22%2C%22checked%22%3Afalse%7D")),
            requests.end())
      << ::testing::PrintToString(requests);
  // The default menu's Quit is gone with it: Control+Q does nothing now.
  ASSERT_TRUE(press_key("q", true));
  EXPECT_FALSE(app->wait_exit(1s).has_value());
}

// Key events with equal timestamps, as XSendEvent, auto-repeat on some systems and fast typists
// give them, each reach the page once and then the page's accelerator, once each.
TEST_F(GtkMenus, KeysWithEqualTimestampsEachFireTheAcceleratorOnce) {
  // GTK takes keys sent with XSendEvent only from X's core events.
  auto app = start_menus_page({{"GDK_CORE_DEVICE_EVENTS", "1"}});
  ASSERT_FALSE(report("installed").is_null());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(send_key(app->pid(), "k", ControlMask, true));
    ASSERT_TRUE(send_key(app->pid(), "k", ControlMask, false));
  }
  ASSERT_TRUE(server.wait_for_count("/report?clicked=", 3, kLoadTimeout))
      << ::testing::PrintToString(reports("clicked"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(reports("clicked").size(), 3u);
}

TEST_F(GtkMenus, ControlQQuitsWithStatusZero) {
  server.route("/", {200,
                     "text/html",
                     "<!doctype html><title>q</title><script>fetch('/report?loaded=' + innerWidth "
                     "+ 'x' + innerHeight)</script>",
                     {}});
  auto app = start_app_at(server.url("/"));
  // The menu bar adds to the window's height: the page keeps 800 x 600.
  EXPECT_EQ(server.wait_for_prefix("/report?loaded=", kLoadTimeout), "/report?loaded=800x600");
  ASSERT_TRUE(press_key("q", true));
  EXPECT_EQ(app->wait_exit(20s), 0);
  const auto lines = app->lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "exit"), lines.end());
  // Quitting goes straight to the exit: no close request.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "close-requested"), lines.end());
}

TEST_F(GtkMenus, ControlCThenControlVCopiesInsideATextField) {
  server.route("/", {200,
                     "text/html",
                     R"(<!doctype html><title>edit</title>
    <input id="field" value="mix">
    <script>
      const field = document.getElementById('field')
      field.focus()
      field.select()
      field.addEventListener('input', () => fetch('/report?value=' + field.value))
      fetch('/report?ready=1')
    </script>)",
                     {}});
  auto app = start_app_at(server.url("/"));
  ASSERT_FALSE(server.wait_for_prefix("/report?ready=", kLoadTimeout).empty());
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(press_key("c", true));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(press_key("End"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(press_key("v", true));
  EXPECT_EQ(server.wait_for_prefix("/report?value=", kLoadTimeout), "/report?value=mixmix");
}

TEST_F(GtkMenus, AboutOpensAPanelForCadenzo) {
  server.route("/", {200,
                     "text/html",
                     "<!doctype html><title>about</title><script>fetch('/report?ready=1')</script>",
                     {}});
  auto app = start_app_at(server.url("/"));
  ASSERT_FALSE(server.wait_for_prefix("/report?ready=", kLoadTimeout).empty());
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(has_window_titled(app->pid(), "About"));
  // F10 opens the first menu of the bar; its first entry is About.
  ASSERT_TRUE(press_key("F10"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(press_key("Down"));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(press_key("Return"));
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = has_window_titled(app->pid(), "About Cadenzo");
  }
  EXPECT_TRUE(shown);
}

TEST_F(GtkMenus, ThePageSeesShortcutsFirstAndHideKeepsTheWindowInReach) {
  auto app = start_keys_page("");
  // Ctrl+F was the full-screen entry's and Ctrl+H the Hide entry's: the menu ran them before the
  // page saw anything. Now the page sees each; Hide (Ctrl+H) still acts on a key the page leaves,
  // and leaves the window on screen.
  ASSERT_TRUE(press_key("f", true));
  ASSERT_FALSE(server.wait_for_prefix("/report?keydown=Ctrl%2Bf", kLoadTimeout).empty());
  ASSERT_TRUE(press_key("h", true));
  ASSERT_FALSE(server.wait_for_prefix("/report?keydown=Ctrl%2Bh", kLoadTimeout).empty());
  ASSERT_TRUE(press_chord({"Control_L", "Shift_L", "z"}));
  ASSERT_FALSE(server.wait_for_prefix("/report?keydown=Ctrl%2BShift%2Bz", kLoadTimeout).empty());
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(window_size(app->pid()).has_value()) << "the window is no longer viewable";
  // Typing goes on reaching the page after keys it left to the menu.
  ASSERT_TRUE(type_text("ok"));
  EXPECT_EQ(server.wait_for_prefix("/report?value=ok", kLoadTimeout), "/report?value=ok");
}

TEST_F(GtkMenus, AKeyThePageKeepsStaysKeptAndEditingShortcutsActOnce) {
  auto app = start_keys_page("Ctrl+z");
  ASSERT_TRUE(type_text("abc"));
  ASSERT_EQ(server.wait_for_prefix("/report?value=abc", kLoadTimeout), "/report?value=abc");
  // The page keeps Ctrl+Z: neither the engine's undo nor the menu's Undo may act on it.
  ASSERT_TRUE(press_key("z", true));
  ASSERT_FALSE(server.wait_for_prefix("/report?keydown=Ctrl%2Bz", kLoadTimeout).empty());
  std::this_thread::sleep_for(1s);
  const std::vector<std::string> typed{"a", "ab", "abc"};
  EXPECT_EQ(reports("value"), typed);
  // Select all, copy, go to the end, paste: the text doubled once, not twice.
  for (const char* key : {"a", "c"}) {
    ASSERT_TRUE(press_key(key, true));
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_TRUE(press_key("End"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(press_key("v", true));
  ASSERT_FALSE(server.wait_for_prefix("/report?value=abcabc", kLoadTimeout).empty());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(reports("value"), (std::vector<std::string>{"a", "ab", "abc", "abcabc"}));
}

TEST_F(GtkMenus, ControlQQuitsWhileThePageKeepsEveryKey) {
  auto app = start_keys_page("*");
  ASSERT_TRUE(press_key("q", true));
  EXPECT_EQ(app->wait_exit(20s), 0);
}

TEST_F(GtkMenus, TheDefaultBarDrawsOnlyEntriesThatActOnLinux) {
  auto app = start_menus_page();
  // The menus page reads the bar before it replaces it.
  const auto installed = report("installed");
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["entries"], nlohmann::json::parse(R"([
    {"title": "Cadenzo", "enabled": true,
     "entries": ["About Cadenzo", "-", "Hide Cadenzo", "-", "Quit Cadenzo"]},
    {"title": "File", "enabled": true, "entries": ["Close Window"]},
    {"title": "Edit", "enabled": true,
     "entries": ["Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"]},
    {"title": "View", "enabled": true, "entries": ["Toggle Full Screen"]},
    {"title": "Window", "enabled": true, "entries": ["Minimize", "Zoom", "-", "Close Window"]},
    {"title": "Help", "enabled": false, "entries": []}
  ])"));
  // What pages read back is the menu as built: the application menu still holds eight items.
  EXPECT_EQ(installed["first_section"], 8);
}

TEST_F(GtkMenus, AMenuStaysOpenWhileThePageRenamesAnotherEntry) {
  auto app = start_menu_actions_page("ticks");
  ASSERT_FALSE(report("ready").is_null());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(press_key("F10"));  // opens the first menu of the bar, "Page"
  // Reports come every half second; the menu must be open in one and still open, with the
  // entry renamed since, in a later one.
  std::optional<std::string> first_tick;
  bool renamed_while_open = false;
  for (int i = 0; i < 100 && !renamed_while_open; ++i) {
    std::this_thread::sleep_for(100ms);
    for (const auto& text : reports("open")) {
      const auto open = nlohmann::json::parse(text);
      if (open.size() != 1 || open[0].size() != 2 || open[0][0] != "Steady")
        continue;
      const std::string tick = open[0][1];
      if (!first_tick)
        first_tick = tick;
      else if (tick != *first_tick)
        renamed_while_open = true;
    }
  }
  EXPECT_TRUE(first_tick.has_value()) << ::testing::PrintToString(reports("open"));
  EXPECT_TRUE(renamed_while_open) << ::testing::PrintToString(reports("open"));
}

TEST_F(GtkMenus, APopupThatCannotGrabThePointerAnswersNullAtOnce) {
  // Another program holds the pointer: GTK shows no menu and reports nothing.
  PointerGrab grab;
  ASSERT_TRUE(grab.held());
  auto app = start_menu_actions_page("popup");
  EXPECT_EQ(server.wait_for_prefix("/report?popup=", kLoadTimeout), "/report?popup=null");
  EXPECT_TRUE(reports("error").empty()) << ::testing::PrintToString(reports("error"));
}

TEST_F(GtkMenus, APopupStillOpenDoesNotHoldTheExitUp) {
  auto app = start_menu_actions_page("popup");
  ASSERT_EQ(report("open"), nlohmann::json::parse(R"([["Only"]])"));
  // The session ends while the menu is up (GTK holds the window's close button back while a menu
  // has its grab): the application ends as ever, nothing waiting for the menu.
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->wait_exit(20s), 0);
  EXPECT_TRUE(reports("popup").empty());
}

TEST_F(GtkMenus, APopupWhileAnotherIsOpenClosesTheFirst) {
  auto app = start_menu_actions_page("twice");
  EXPECT_EQ(server.wait_for_prefix("/report?first=", kLoadTimeout), "/report?first=null");
  EXPECT_EQ(report("open"), nlohmann::json::parse(R"([["Only"]])"));
  EXPECT_TRUE(reports("second").empty());
  ASSERT_TRUE(press_key("Escape"));
  EXPECT_EQ(server.wait_for_prefix("/report?second=", kLoadTimeout), "/report?second=null");
}

}  // namespace
}  // namespace cadenzo::testing
