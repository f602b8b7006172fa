// Uploads in the real app on GTK + WebKitGTK under a private Xvfb: files chosen through the real
// file chooser with X key events, and files dropped from a GTK drag source of the tests' own,
// reaching a page served from 127.0.0.1 as they would in a browser.
//
// Screen geometry: the app's window is centred on the 1440 x 900 screen, so its content starts at
// (320, 150). The page's drop zone is the left half of the view, its file input the right half.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "base/url.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"
#include "support/xvfb.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kTimeout = 30s;
constexpr int kZoneX = 320 + 200, kZoneY = 150 + 300;
constexpr int kInputX = 320 + 600, kInputY = 150 + 300;
// Where the drag source's square sits: off the app's window.
constexpr int kSourceX = 100, kSourceY = 100;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

class Uploads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    home = fs::temp_directory_path() / ("cadenzo-uploads-" + std::to_string(random()));
    files = home / "files";
    fs::create_directories(files);
    server.route("/uploads", {200, "text/html", read_file(CADENZO_UPLOADS_PAGE), {}});
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home, ec);
  }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"GTK_USE_PORTAL", "0"}};
  }

  // Starts the app on the uploads page with `query` and waits until the page is ready.
  void start_app(const std::string& query = "") {
    app = std::make_unique<Process>(
        std::vector<std::string>{CADENZO_GTK_TEST_APP, server.url("/uploads" + query)},
        environment());
    auto ready = report("ready");
    ASSERT_FALSE(ready.is_null()) << "the page did not load";
    directory_supported = ready["directory"];
    // The view is laid out and painted once the page has run its script; give the X server a
    // moment to have the window where the pointer will go.
    std::this_thread::sleep_for(300ms);
  }

  // The value of the page's first report `key`, or null when none came in time.
  nlohmann::json report(const std::string& key, std::chrono::milliseconds timeout = kTimeout) {
    const std::string prefix = "/report?" + key + "=";
    auto request = server.wait_for_prefix(prefix, timeout);
    if (request.empty())
      return nullptr;
    return nlohmann::json::parse(percent_decode_lossy(request.substr(prefix.size())));
  }

  // Drags `items` ("uris" paths, or one "text") from the tests' drag source to (x, y).
  void drag(const std::string& kind, const std::vector<std::string>& items, int x, int y) {
    std::vector<std::string> argv = {CADENZO_DRAG_SOURCE, std::to_string(kSourceX),
                                     std::to_string(kSourceY), kind};
    argv.insert(argv.end(), items.begin(), items.end());
    Process source(argv, environment());
    ASSERT_EQ(source.wait_for_line("ready", kTimeout), "ready");
    ASSERT_TRUE(drag_pointer(kSourceX + 30, kSourceY + 30, x, y));
    EXPECT_EQ(source.wait_for_line("end", kTimeout), "end");
  }

  HttpServer server;
  fs::path home, files;
  std::unique_ptr<Process> app;
  bool directory_supported = false;
};

TEST_F(Uploads, OneFileDroppedOntoTheZone) {
  write_file(files / "mix.wav", "RIFF mix");
  start_app();
  drag("uris", {(files / "mix.wav").string()}, kZoneX, kZoneY);
  auto drop = report("drop");
  ASSERT_FALSE(drop.is_null());
  std::printf("%s\n", drop.dump(2).c_str());
}

}  // namespace
}  // namespace cadenzo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new cadenzo::testing::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
