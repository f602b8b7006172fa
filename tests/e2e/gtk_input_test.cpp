// Keys and drags as a browser delivers them: the same logging page in the app and in a bare
// WebKitGTK window (the engine with nothing of ours), driven by the same real X input, must log
// the same events. The differences that belong to the app are few and named where they are
// checked: the app's own shortcuts (Quit, Close Window, F10, F11, menu accelerators of keys the
// page leaves) are not in the scripts; the files of a drag from another program, which the bare
// engine withholds from the page; the page kept where the bare engine loads a drop the page did
// not take; and keys typed as a dialog opens, which the bare engine also hands to the dialog and
// then loses the next key of.
//
// Every script of keys comes from a seed, printed with any failure; CADENZO_TEST_SEED=N replays
// one.

#include <gtest/gtest.h>

#include <X11/X.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/x11.hpp"

namespace cadenzo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kTimeout = 30s;
// Clicks of a script come at least this far apart, more than the double-click time (400 ms), so
// that none is taken for a double click: whether two clicks a few keys apart fell within it
// would depend on how fast this process ran, not on either program.
constexpr auto kClickGap = 600ms;
// Where the drag source's square sits: off both windows, right of and below them.
constexpr int kSourceX = 1300, kSourceY = 800;
constexpr std::pair<int, int> kOnSource = {kSourceX + 30, kSourceY + 30};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One step of a script of keys.
struct Step {
  enum Kind {
    Type,        // press and release through XTEST, with Control or Shift held when asked
    Repeat,      // `count` presses, then one release: the key's auto-repeat
    Sent,        // `count` presses and releases sent with XSendEvent, all with time 0
    ClickField,  // the pointer puts the focus in the text field
    ClickPage,   // the pointer puts the focus on the page, off the field
  };
  Kind kind;
  std::string key;
  bool control = false;
  bool shift = false;
  int count = 1;
};

std::string describe(const Step& step) {
  static const char* kNames[] = {"type", "repeat", "sent", "click-field", "click-page"};
  std::string text = kNames[step.kind];
  if (!step.key.empty())
    text += std::string(" ") + (step.control ? "Ctrl+" : "") + (step.shift ? "Shift+" : "") +
            step.key + " x" + std::to_string(step.count);
  return text;
}

// A script of `length` steps from `seed`: plain keys, keys with Control or Shift, auto-repeat
// and keys with equal timestamps, typed into the field and on the page. None is a shortcut of the
// app's menus, and none moves the focus out of the page or onto the file input. Without
// `clicks` the focus stays where the first click puts it: a click is not queued behind keys the
// engine has yet to send a page that answers late, so it would overtake them, in the app and in
// the bare engine alike, at different points from run to run.
std::vector<Step> script_from(std::uint32_t seed, int length, bool clicks) {
  static const std::vector<std::string> kKeys = {"a",      "b",      "k",      "x",         "5",
                                                 "space",  "Delete", "Escape", "BackSpace", "F2",
                                                 "Return", "Left",   "Right",  "Home",      "End"};
  static const std::vector<std::string> kControlKeys = {"f", "k", "b", "a", "e"};
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::vector<Step> script = {{Step::ClickField, ""}};
  for (int i = 0; i < length; ++i) {
    switch (std::uniform_int_distribution<int>(clicks ? 0 : 2, 9)(random)) {
      case 0:
        script.push_back({Step::ClickField, ""});
        break;
      case 1:
        script.push_back({Step::ClickPage, ""});
        break;
      case 2:
        script.push_back({Step::Type, pick(kControlKeys), true});
        break;
      case 3:
        script.push_back({Step::Type, pick({"a", "b", "x"}), false, true});
        break;
      case 4:
        script.push_back({Step::Repeat, pick(kKeys), false, false,
                          std::uniform_int_distribution<int>(2, 5)(random)});
        break;
      case 5:
        script.push_back({Step::Sent, pick(kKeys), random() % 2 == 0, false, 3});
        break;
      default:
        script.push_back({Step::Type, pick(kKeys)});
        break;
    }
  }
  return script;
}

std::uint32_t seed_of_run() {
  if (const char* seed = std::getenv("CADENZO_TEST_SEED"))
    return static_cast<std::uint32_t>(std::stoul(seed));
  return std::random_device{}();
}

class InputParity : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("cadenzo-input-" + std::to_string(std::random_device{}()));
    fs::create_directories(home / "files");
    server.route("/input.html", {200, "text/html", read_file(CADENZO_INPUT_PAGE), {}});
    server.route("/input_frame.html", {200, "text/html", read_file(CADENZO_INPUT_FRAME), {}});
    server.receive("/log", [this](const std::string&, std::uint64_t length,
                                  const HttpServer::BodyReader& read) {
      std::string body(length, '\0');
      std::size_t at = 0;
      while (at < length)
        if (std::size_t n = read(body.data() + at, length - at))
          at += n;
        else
          break;
      std::lock_guard lock(m_mutex);
      for (auto& entry : json::parse(body.substr(0, at), nullptr, false))
        m_log.push_back(std::move(entry));
      return HttpResponse{200, "text/plain", "", {}};
    });
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::map<std::string, std::string> environment() const {
    auto env = private_home_environment(home.string());
    env["GTK_USE_PORTAL"] = "0";
    env["GSETTINGS_BACKEND"] = "memory";
    // GTK takes keys sent with XSendEvent only from X's core events.
    env["GDK_CORE_DEVICE_EVENTS"] = "1";
    return env;
  }

  // Where the web view shows the page's point at fractions (fx, fy) of its size, on the screen:
  // the view fills the bottom of the window's content (a menu bar may sit above it).
  std::pair<int, int> at(double fx, double fy) const {
    return {view_x + static_cast<int>(fx * view_width),
            view_y + static_cast<int>(fy * view_height)};
  }

  // Starts `program` ("app" or "bare") on the logging page with `query`, and waits until the
  // page has loaded and the pointer is over it, which gives it the keyboard (no window manager
  // runs: the focus follows the pointer).
  void start(const std::string& program, const std::string& query = "") {
    window.reset();
    clear_log();
    const std::string url = server.url("/input.html" + query);
    window = std::make_unique<Process>(
        std::vector<std::string>{program == "app" ? CADENZO_GTK_TEST_APP : CADENZO_BARE_WINDOW,
                                 url},
        environment());
    const auto ready = wait_for_entry("ready");
    ASSERT_FALSE(ready.is_null()) << program << " did not load the page";
    std::optional<WindowFrame> frame;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!(frame = window_frame(window->pid())) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(frame.has_value());
    view_width = ready["width"];
    view_height = ready["height"];
    view_x = frame->x;
    view_y = frame->y + static_cast<int>(frame->height) - view_height;
    std::this_thread::sleep_for(500ms);
    const auto [x, y] = at(0.6, 0.85);
    ASSERT_TRUE(click_button_at(x, y, 1));
    std::this_thread::sleep_for(200ms);
  }

  void run(const std::vector<Step>& script, std::chrono::milliseconds pause = 60ms) {
    std::chrono::steady_clock::time_point last_click{};  // long past: the first click waits not
    const auto click = [&](std::pair<int, int> point) {
      std::this_thread::sleep_until(last_click + kClickGap);
      last_click = std::chrono::steady_clock::now();
      return click_button_at(point.first, point.second, 1);
    };
    for (const auto& step : script) {
      switch (step.kind) {
        case Step::ClickField:
          ASSERT_TRUE(click(at(0.5, 0.1)));
          break;
        case Step::ClickPage:
          ASSERT_TRUE(click(at(0.6, 0.85)));
          break;
        case Step::Type:
          ASSERT_TRUE(!step.control || fake_key("Control_L", true));
          ASSERT_TRUE(!step.shift || fake_key("Shift_L", true));
          ASSERT_TRUE(fake_key(step.key, true));
          ASSERT_TRUE(fake_key(step.key, false));
          ASSERT_TRUE(!step.shift || fake_key("Shift_L", false));
          ASSERT_TRUE(!step.control || fake_key("Control_L", false));
          break;
        case Step::Repeat:
          for (int i = 0; i < step.count; ++i) {
            ASSERT_TRUE(fake_key(step.key, true));
            std::this_thread::sleep_for(30ms);
          }
          ASSERT_TRUE(fake_key(step.key, false));
          break;
        case Step::Sent:
          for (int i = 0; i < step.count; ++i) {
            ASSERT_TRUE(send_key(window->pid(), step.key, step.control ? ControlMask : 0, true));
            ASSERT_TRUE(send_key(window->pid(), step.key, step.control ? ControlMask : 0, false));
          }
          break;
      }
      std::this_thread::sleep_for(pause);
    }
  }

  // Marks the end of what a run sends: the page logs a key no script types.
  std::vector<json> finish() {
    EXPECT_TRUE(fake_key("F9", true) && fake_key("F9", false));
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto entries = log();
      const auto end = std::find_if(entries.begin(), entries.end(), [](const json& entry) {
        return entry["t"] == "keyup" && entry["key"] == "F9";
      });
      if (end != entries.end()) {
        // Whatever the end key itself caused is not part of the run.
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [](const json& entry) { return entry.value("key", "") == "F9"; }),
            entries.end());
        return entries;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the page never logged the end of the run";
    return log();
  }

  json wait_for_entry(const std::string& type, std::size_t n = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t seen = 0;
      for (const auto& entry : log())
        if (entry["t"] == type && ++seen == n)
          return entry;
      std::this_thread::sleep_for(100ms);
    }
    return nullptr;
  }

  // Drags `paths` from the tests' drag source along `stops` (the first is on the source).
  void drag(const std::vector<std::string>& paths, const std::vector<std::pair<int, int>>& stops) {
    std::vector<std::string> argv = {CADENZO_DRAG_SOURCE, std::to_string(kSourceX),
                                     std::to_string(kSourceY), "uris"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    Process source(argv, environment());
    ASSERT_EQ(source.wait_for_line("ready", kTimeout), "ready");
    std::vector<std::pair<int, int>> all = {kOnSource};
    all.insert(all.end(), stops.begin(), stops.end());
    ASSERT_TRUE(drag_pointer_along(all));
    EXPECT_EQ(source.wait_for_line("end", kTimeout), "end");
    std::this_thread::sleep_for(1500ms);
  }

  std::vector<json> log() {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  void clear_log() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
  }

  HttpServer server;
  fs::path home;
  std::unique_ptr<Process> window;
  int view_x = 0, view_y = 0, view_width = 0, view_height = 0;

 private:
  std::mutex m_mutex;
  std::vector<json> m_log;
};

std::string lines(const std::vector<json>& entries) {
  std::string text;
  for (const auto& entry : entries)
    text += entry.dump() + "\n";
  return text;
}

// Keys: the page's log in the app equals the bare engine's, entry for entry, whatever the page
// does with the keys: it keeps none, keeps every one, or answers each late (a quarter of a
// second, two seconds) while keys come 50 a second.
TEST_F(InputParity, EveryKeyReachesThePageExactlyAsInTheBareEngine) {
  const std::uint32_t seed = seed_of_run();
  RecordProperty("seed", std::to_string(seed));
  struct Case {
    const char* query;
    int length;
    std::chrono::milliseconds pause;
    bool clicks;
  };
  const Case cases[] = {
      {"?keep=none", 40, 60ms, true},
      {"?keep=*", 25, 60ms, true},
      {"?keep=none&late=250", 12, 20ms, false},
      {"?keep=none&late=2000", 3, 20ms, false},
  };
  for (const auto& c : cases) {
    const auto script =
        script_from(seed + static_cast<std::uint32_t>(c.length), c.length, c.clicks);
    std::string steps;
    for (const auto& step : script)
      steps += describe(step) + "; ";
    SCOPED_TRACE("seed " + std::to_string(seed) + ", page " + c.query + ", script: " + steps);
    start("bare", c.query);
    run(script, c.pause);
    const auto bare = finish();
    start("app", c.query);
    run(script, c.pause);
    const auto app = finish();
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(lines(app), lines(bare));
  }
}

// A key typed while the page's file chooser opens reaches the page at most once, never the
// dialog as well, and the first key after the dialog closes reaches the page. (The bare engine
// fails this too: it is one of the app's differences.)
TEST_F(InputParity, AKeyTypedAsADialogOpensIsNeitherDoubledNorFollowedByALostKey) {
  // The page answers each key late, so that the engine gives the key typed after Enter back
  // only once the chooser that Enter opened holds the grab.
  start("app", "?late=300");
  auto [field_x, field_y] = at(0.5, 0.1);
  ASSERT_TRUE(click_button_at(field_x, field_y, 1));
  std::this_thread::sleep_for(200ms);
  run({{Step::Type, "Tab"}});  // to the file input
  run({{Step::Type, "Return"}}, 50ms);
  run({{Step::Type, "x"}});
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!has_window_titled(window->pid(), "Select") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(has_window_titled(window->pid(), "Select")) << "no file chooser";
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(press_alt_key("c"));  // Cancel
  while (has_window_titled(window->pid(), "Select") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(has_window_titled(window->pid(), "Select"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(click_button_at(field_x, field_y, 1));
  std::this_thread::sleep_for(300ms);
  run({{Step::Type, "a"}, {Step::Type, "b"}, {Step::Type, "c"}});
  const auto entries = finish();
  std::size_t x_downs = 0;
  std::string value;
  for (const auto& entry : entries) {
    x_downs += entry["t"] == "keydown" && entry["key"] == "x";
    if (entry["t"] == "input")
      value = entry["value"];
  }
  EXPECT_LE(x_downs, 1u) << lines(entries);
  EXPECT_EQ(value, "abc") << lines(entries);
}

// Drags of a file from another program onto the drop zone, the frame's drop zone and the strip
// that takes no drop: the same events at the same levels as in the bare engine; in the app every
// level and the same-origin frame see "Files", the drops hold the file and no text of any
// format, and a drop the page does not take leaves the page where it was.
TEST_F(InputParity, FileDragsGiveEveryLevelAndFrameTheFilesAndNothingElse) {
  const auto path = (home / "files" / "master.wav").string();
  std::ofstream(path) << "RIFF master";
  struct Target {
    const char* name;
    double fx, fy;
    const char* drop_at;  // where the drop lands; null: nowhere, the page takes no drop
  };
  const Target targets[] = {
      {"zone", 0.25, 0.45, "zone"},
      {"frame", 0.75, 0.45, "frame-zone"},
      {"strip", 0.6, 0.85, nullptr},
  };
  // The events as (type, level); a drag ends at the drop, or at the load of what was dropped.
  auto sequence = [](const std::vector<json>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries)
      if (entry.contains("at"))
        out.push_back(entry["t"].get<std::string>() + "@" + entry["at"].get<std::string>());
    return out;
  };
  std::map<std::string, std::vector<std::string>> bare_sequences;
  for (const char* program : {"bare", "app"}) {
    start(program);
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(program) + " onto the " + target.name);
      clear_log();
      // In from the right at the same height in both windows, so that the pointer passes over
      // the same parts of the page on the way.
      const auto target_at = at(target.fx, target.fy);
      drag({path}, {{view_x + view_width + 40, target_at.second}, target_at});
      const auto entries = log();
      if (std::string(program) == "bare") {
        bare_sequences[target.name] = sequence(entries);
        if (!target.drop_at)
          break;  // the bare engine loaded the file in place of the page
        continue;
      }
      EXPECT_EQ(sequence(entries), bare_sequences[target.name]) << lines(entries);
      for (const auto& entry : entries) {
        if (!entry.contains("types"))
          continue;
        EXPECT_EQ(entry["types"], json::parse(R"(["Files"])")) << entry.dump();
        if (entry["t"] != "drop")
          continue;
        EXPECT_EQ(entry["files"], json::parse(R"(["master.wav"])")) << entry.dump();
        EXPECT_EQ(entry["items"], json::parse(R"(["file:audio/x-wav"])")) << entry.dump();
        for (const auto& [format, text] : entry["text"].items())
          EXPECT_EQ(text, "") << format;
      }
      const bool dropped = std::any_of(entries.begin(), entries.end(), [&](const json& entry) {
        return entry["t"] == "drop" && target.drop_at && entry["at"] == target.drop_at;
      });
      EXPECT_EQ(dropped, target.drop_at != nullptr) << lines(entries);
    }
  }
  // The page is still there: no pagehide, and it still takes keys.
  clear_log();
  run({{Step::ClickField, ""}, {Step::Type, "z"}});
  const auto after = finish();
  EXPECT_FALSE(after.empty());
  for (const auto& entry : after)
    EXPECT_NE(entry["t"], "pagehide");
  EXPECT_EQ(bare_sequences.count("strip"), 1u);
}

}  // namespace
}  // namespace cadenzo::testing
