// Menus in the real application on GTK under a private Xvfb: the default menu bar, its
// accelerators and standard actions, the About panel, and a page's own menu with a check item.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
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

  std::unique_ptr<Process> start_app_at(const std::string& url) {
    return std::make_unique<Process>(std::vector<std::string>{CADENZO_GTK_TEST_APP, url},
                                     private_home_environment(home.string()));
  }
  std::unique_ptr<Process> start_menus_page() {
    return start_app_at("orrin://localhost/menus.html?report=" + server.url(""));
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

}  // namespace
}  // namespace cadenzo::testing
