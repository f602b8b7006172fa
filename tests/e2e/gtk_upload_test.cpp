// Uploads in the real app on GTK + WebKitGTK under a private Xvfb: files chosen through the real
// file chooser with X key events, and files dropped from a GTK drag source of the tests' own,
// reaching a page served from 127.0.0.1 as they would in a browser.
//
// Screen geometry: the app's window is centred on the 1440 x 900 screen, so its content starts at
// (320, 150). The page's drop zone is the left half of the view, its file input the right half.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

constexpr auto kTimeout = 30s;
constexpr int kZoneX = 320 + 200, kZoneY = 150 + 300;
constexpr int kInputX = 320 + 600, kInputY = 150 + 300;
// Where the drag source's square sits: off the app's window.
constexpr int kSourceX = 100, kSourceY = 100;
// The middle of the source's square, and a place off both windows.
constexpr std::pair<int, int> kOnSource = {kSourceX + 30, kSourceY + 30}, kOffWindow = {100, 450};
constexpr std::pair<int, int> kOnZone = {kZoneX, kZoneY};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

std::string query_escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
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
    auto env = private_home_environment(home.string());
    env["GTK_USE_PORTAL"] = "0";
    // The chooser keeps its settings; dconf has no session bus here.
    env["GSETTINGS_BACKEND"] = "memory";
    return env;
  }

  // Starts the app on the uploads page with `query` and waits until the page is ready; every
  // page runs `init_script` first, when given.
  void start_app(const std::string& query = "", const std::string& init_script = "") {
    auto env = environment();
    if (!init_script.empty())
      env["CADENZO_TEST_INIT_SCRIPT"] = init_script;
    app = std::make_unique<Process>(
        std::vector<std::string>{CADENZO_GTK_TEST_APP, server.url("/uploads" + query)}, env);
    auto ready = report("ready");
    ASSERT_FALSE(ready.is_null()) << "the page did not load";
    // The view is laid out and painted once the page has run its script; give the X server a
    // moment to have the window where the pointer will go.
    std::this_thread::sleep_for(300ms);
  }

  // The value of the page's `n`th report `key`, or null when it did not come in time.
  nlohmann::json report(const std::string& key, std::size_t n = 1,
                        std::chrono::milliseconds timeout = kTimeout) {
    const std::string prefix = "/report?" + key + "=";
    if (!server.wait_for_count(prefix, n, timeout))
      return nullptr;
    std::size_t seen = 0;
    for (const auto& request : server.requests())
      if (request.starts_with(prefix) && ++seen == n)
        return nlohmann::json::parse(percent_decode_lossy(request.substr(prefix.size())));
    return nullptr;
  }
  std::size_t count(const std::string& key) {
    std::size_t n = 0;
    for (const auto& request : server.requests())
      n += request.starts_with("/report?" + key + "=");
    return n;
  }

  // Drags `items` ("uris" paths, or one "text") from the tests' drag source to (x, y).
  void drag(const std::string& kind, const std::vector<std::string>& items, int x, int y,
            const std::function<void()>& before_release = {}) {
    drag_along(kind, items, {kOnSource, {x, y}}, before_release);
  }
  // The same along `stops`, the first of which is on the source; the drag ends at the last.
  void drag_along(const std::string& kind, const std::vector<std::string>& items,
                  const std::vector<std::pair<int, int>>& stops,
                  const std::function<void()>& before_release = {}) {
    std::vector<std::string> argv = {CADENZO_DRAG_SOURCE, std::to_string(kSourceX),
                                     std::to_string(kSourceY), kind};
    argv.insert(argv.end(), items.begin(), items.end());
    Process source(argv, environment());
    ASSERT_EQ(source.wait_for_line("ready", kTimeout), "ready");
    ASSERT_TRUE(drag_pointer_along(stops, before_release));
    EXPECT_EQ(source.wait_for_line("end", kTimeout), "end");
  }
  // Writes `contents` to a file `name` and gives its path.
  std::string file(const std::string& name, const std::string& contents) {
    write_file(files / name, contents);
    return (files / name).string();
  }

  fs::path mirrors_folder() const;

  HttpServer server;
  fs::path home, files;
  std::unique_ptr<Process> app;
};

// The files of one drop as the page reported them, with names and contents.
struct Dropped {
  std::string name;
  std::string contents;
};

void expect_files(const nlohmann::json& report, const std::vector<Dropped>& expected) {
  ASSERT_EQ(report["count"], expected.size()) << report.dump();
  for (std::size_t i = 0; i < expected.size() && i < report["files"].size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const auto& file = report["files"][i];
    EXPECT_EQ(file["name"], expected[i].name);
    EXPECT_EQ(file["size"], expected[i].contents.size());
    EXPECT_EQ(file.value("head", "<unread>"), expected[i].contents.substr(0, 16));
  }
}

TEST_F(Uploads, FilesDroppedOntoAZoneArriveAsFilesWithThePagesOwnEvents) {
  struct Case {
    const char* what;
    std::vector<Dropped> files;
  } cases[] = {
      {"one file", {{"mix.wav", "RIFF mix"}}},
      {"three files with a space, non-ASCII letters and a percent escape in their names",
       {{"first take.wav", "RIFF take"},
        {"mézcla ñ.aiff", "FORM mezcla"},
        {"100%25 done.flac", "fLaC done"}}},
  };
  start_app();
  std::size_t drops = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (const auto& file : c.files) {
      write_file(files / file.name, file.contents);
      paths.push_back((files / file.name).string());
    }
    drag("uris", paths, kZoneX, kZoneY);
    auto drop = report("drop", ++drops);
    ASSERT_FALSE(drop.is_null());
    EXPECT_EQ(drop["events"], nlohmann::json::parse(R"(["dragenter", "dragover", "drop"])"));
    // As a browser lists a drag of files: the one type, and file items only.
    EXPECT_EQ(drop["enterTypes"], nlohmann::json::parse(R"(["Files"])"));
    EXPECT_EQ(drop["types"], nlohmann::json::parse(R"(["Files"])"));
    ASSERT_EQ(drop["kinds"].size(), c.files.size()) << drop["kinds"];
    for (const auto& kind : drop["kinds"])
      EXPECT_TRUE(kind.get<std::string>().starts_with("file:")) << drop["kinds"];
    // Nothing of the files before the drop.
    EXPECT_EQ(drop["itemsBefore"], 0);
    EXPECT_EQ(drop["filesBefore"], 0);
    // The engine's own strings stay hidden, as they name local paths.
    EXPECT_EQ(drop["uris"], "");
    expect_files(drop, c.files);
  }
}

// A page that watches every file input and DataTransfer it can reach, with document
// .createElement, HTMLInputElement.prototype.click and DataTransfer replaced by its own, learns of
// no file before it is dropped: not of one carried across the window and taken back, not during
// a drag that leaves and comes back, and each drop holds its own files only, however close the
// drags follow each other.
TEST_F(Uploads, NoScriptOfThePageReachesADraggedFileBeforeItIsDropped) {
  const auto taken_back = file("taken back.wav", "RIFF back");
  const auto wavering = file("wavering.wav", "RIFF wavering");
  const auto first = file("first.wav", "RIFF first");
  const auto second = file("second.wav", "RIFF second");
  start_app("?watch=1");

  drag_along("uris", {taken_back}, {kOnSource, kOnZone, kOnSource});
  std::vector<std::pair<int, int>> stops = {kOnSource};
  for (int i = 0; i < 5; ++i) {
    stops.push_back(kOnZone);
    stops.push_back(kOffWindow);
  }
  stops.push_back(kOnZone);
  drag_along("uris", {wavering}, stops);
  auto dropped = report("drop", 1);
  ASSERT_FALSE(dropped.is_null());
  EXPECT_EQ(dropped["watched"], nlohmann::json::array()) << dropped.dump();
  EXPECT_EQ(dropped["itemsBefore"], 0);
  EXPECT_EQ(dropped["filesBefore"], 0);
  EXPECT_EQ(dropped["types"], nlohmann::json::parse(R"(["Files"])"));
  // The page saw every entry and leave: the one carried back, five of the wavering drag, then
  // its drop.
  const auto& events = dropped["events"];
  EXPECT_EQ(std::count(events.begin(), events.end(), "dragenter"), 7) << events;
  EXPECT_EQ(std::count(events.begin(), events.end(), "dragleave"), 6) << events;
  EXPECT_EQ(events.back(), "drop") << events;
  expect_files(dropped, {{"wavering.wav", "RIFF wavering"}});

  // Two drags, the second as soon as the first has been dropped.
  drag("uris", {first}, kZoneX, kZoneY);
  drag("uris", {second}, kZoneX, kZoneY);
  auto one = report("drop", 2), two = report("drop", 3);
  ASSERT_FALSE(one.is_null());
  ASSERT_FALSE(two.is_null());
  expect_files(one, {{"first.wav", "RIFF first"}});
  expect_files(two, {{"second.wav", "RIFF second"}});
  EXPECT_EQ(one["watched"], nlohmann::json::array());
  EXPECT_EQ(two["watched"], nlohmann::json::array());
  EXPECT_EQ(count("change"), 0u);
}

// When the engine's own drag says it carries files (here a script that runs before any other in
// the page stands in for such an engine: its DataTransfer getters say "Files" for a drag from
// another program and list a file of their own), the drop is the engine's, untouched: the page
// gets that file and not the one the layer would have prepared.
TEST_F(Uploads, WhenTheEngineCarriesTheFilesTheDropIsTheEngines) {
  const auto dragged = file("dragged.wav", "RIFF dragged");
  start_app("", R"JS(
    const proto = DataTransfer.prototype
    const types = Object.getOwnPropertyDescriptor(proto, 'types').get
    const files = Object.getOwnPropertyDescriptor(proto, 'files').get
    const own = new DataTransfer()
    own.items.add(new File(['RIFF engine'], 'engine.wav', { type: 'audio/wav' }))
    const fromOutside = (transfer) => types.call(transfer).includes('text/uri-list')
    Object.defineProperty(proto, 'types', {
      get() { return fromOutside(this) ? Object.freeze(['Files']) : types.call(this) },
      configurable: true,
    })
    Object.defineProperty(proto, 'files', {
      get() { return fromOutside(this) ? own.files : files.call(this) },
      configurable: true,
    })
  )JS");
  drag("uris", {dragged}, kZoneX, kZoneY);
  auto dropped = report("drop");
  ASSERT_FALSE(dropped.is_null());
  EXPECT_EQ(dropped["types"], nlohmann::json::parse(R"(["Files"])"));
  expect_files(dropped, {{"engine.wav", "RIFF engine"}});
}

// A page that starts loading another when a drag enters it, from a slow server, is still shown
// when the file is dropped. The engine gives a page that is being left no drop at all, of text
// either; the dropped file must reach no page then, least of all the one that follows, which
// gets the next drop with the next file only.
TEST_F(Uploads, AFileDroppedOntoAPageThatIsLeavingReachesNoOtherPage) {
  const auto before = file("before.wav", "RIFF before");
  const auto after = file("after.wav", "RIFF after");
  server.route("/next", {200, "text/html", read_file(CADENZO_UPLOADS_PAGE), {}, 4s});
  start_app("?away=" + query_escape("/next?watch=1") + "&watch=1");
  drag("uris", {before}, kZoneX, kZoneY);
  auto next = report("ready", 2);
  ASSERT_FALSE(next.is_null());
  EXPECT_EQ(next["page"], "/next");
  std::this_thread::sleep_for(300ms);
  drag("uris", {after}, kZoneX, kZoneY);
  ASSERT_FALSE(server.wait_for_prefix("/report?drop=", kTimeout).empty());
  std::this_thread::sleep_for(500ms);
  std::vector<nlohmann::json> to_next;
  for (std::size_t n = 1; n <= count("drop"); ++n) {
    auto dropped = report("drop", n);
    if (dropped["page"] == "/next")
      to_next.push_back(dropped);
    else
      expect_files(dropped, {{"before.wav", "RIFF before"}});
  }
  ASSERT_EQ(to_next.size(), 1u);
  expect_files(to_next[0], {{"after.wav", "RIFF after"}});
  EXPECT_EQ(to_next[0]["watched"], nlohmann::json::array());
}

TEST_F(Uploads, AFileDroppedOntoTheInputSetsIt) {
  write_file(files / "master.wav", "RIFF master");
  start_app();
  drag("uris", {(files / "master.wav").string()}, kInputX, kInputY);
  auto change = report("change");
  ASSERT_FALSE(change.is_null());
  expect_files(change, {{"master.wav", "RIFF master"}});
  EXPECT_EQ(count("drop"), 0u);
}

// Text, a link from another program and a page's own drag naming a local file stay what the
// engine makes of them: data, and never a file.
TEST_F(Uploads, DragsThatAreNotFileDragsKeepTheirData) {
  write_file(home / "secret.txt", "not for the page");
  const std::string secret_uri = "file://" + (home / "secret.txt").string();
  start_app("?own=" + query_escape(secret_uri));

  drag("text", {"liner notes"}, kZoneX, kZoneY);
  auto text = report("drop", 1);
  ASSERT_FALSE(text.is_null());
  EXPECT_EQ(text["text"], "liner notes");
  EXPECT_EQ(text["count"], 0);
  EXPECT_FALSE(text["types"].dump().find("Files") != std::string::npos) << text["types"];

  drag("uris", {"https://mixes.example.com/take-2"}, kZoneX, kZoneY);
  auto link = report("drop", 2);
  ASSERT_FALSE(link.is_null());
  EXPECT_TRUE(link["uris"].get<std::string>().starts_with("https://mixes.example.com/take-2"))
      << link["uris"];
  EXPECT_EQ(link["count"], 0);

  // The page's own draggable sits at the zone's top left.
  ASSERT_TRUE(drag_pointer(320 + 50, 150 + 90, kZoneX, kZoneY));
  auto own = report("drop", 3);
  ASSERT_FALSE(own.is_null());
  EXPECT_EQ(own["count"], 0) << own.dump();
  EXPECT_EQ(own["types"].dump().find("Files"), std::string::npos) << own["types"];
}

TEST_F(Uploads, BadDropsGiveWhatABrowserGives) {
  write_file(files / "kept.wav", "RIFF kept");
  fs::create_symlink(files / "kept.wav", files / "link.wav");
  start_app();

  // A file that is gone by the time of the drop is not in it; a symlink reads as its target.
  drag(
      "uris",
      {(files / "kept.wav").string(), (files / "gone.wav").string(), (files / "link.wav").string()},
      kZoneX, kZoneY);
  auto mixed = report("drop", 1);
  ASSERT_FALSE(mixed.is_null());
  expect_files(mixed, {{"kept.wav", "RIFF kept"}, {"link.wav", "RIFF kept"}});

  // A thousand files at once.
  fs::create_directories(files / "many");
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) {
    const auto path = files / "many" / ("stem-" + std::to_string(i) + ".wav");
    write_file(path, "RIFF " + std::to_string(i));
    many.push_back(path.string());
  }
  drag("uris", many, kZoneX, kZoneY);
  auto thousand = report("drop", 2, 60s);
  ASSERT_FALSE(thousand.is_null());
  EXPECT_EQ(thousand["count"], 1000);
  ASSERT_EQ(thousand["names"].size(), 1000u);
  EXPECT_EQ(thousand["names"][999], "stem-999.wav");
  EXPECT_EQ(thousand["files"][3]["head"], "RIFF 3");

  // Nothing is left behind for later drags: a plain text drop after them holds no files.
  drag("text", {"after"}, kZoneX, kZoneY);
  auto after = report("drop", 3);
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["count"], 0);
  EXPECT_EQ(after["text"], "after");
}

// A folder dropped with files is one more entry, as the engine shows folders. A file deleted
// while the drag is over the page is left out of the drop, as one gone before the drag came is:
// the page's File objects are made at the drop, when nothing is left to make it from, and one
// made for a path that is gone would read as an empty file (browsers, which make them when the
// drag enters, list it and fail to read it).
TEST_F(Uploads, AFolderIsListedAsBrowsersListItAndAFileDeletedDuringTheDragIsLeftOut) {
  fs::create_directories(files / "album");
  write_file(files / "album" / "one.wav", "RIFF one");
  write_file(files / "brief.wav", "RIFF brief");
  write_file(files / "doomed.wav", "RIFF doomed");
  start_app();
  drag(
      "uris",
      {(files / "album").string(), (files / "brief.wav").string(), (files / "doomed.wav").string()},
      kZoneX, kZoneY, [&] { fs::remove(files / "doomed.wav"); });
  auto dropped = report("drop");
  ASSERT_FALSE(dropped.is_null());
  ASSERT_EQ(dropped["count"], 2) << dropped.dump();
  const auto& listed = dropped["files"];
  EXPECT_EQ(listed[0]["name"], "album");
  EXPECT_EQ(listed[0]["type"], "");
  EXPECT_EQ(listed[1]["name"], "brief.wav");
  EXPECT_EQ(listed[1]["head"], "RIFF brief");
  EXPECT_EQ(dropped["events"], nlohmann::json::parse(R"(["dragenter", "dragover", "drop"])"));
}

// Opens the page's file chooser by clicking the input, and waits until its dialog is on the
// screen and has settled enough to take keys.
void open_chooser(pid_t app) {
  ASSERT_TRUE(click_button_at(kInputX, kInputY, 1));
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!has_window_titled(app, "Select") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(has_window_titled(app, "Select")) << "no file chooser";
  std::this_thread::sleep_for(1s);
}

// Puts `path` into the open chooser's location entry and confirms it, without waiting for the
// chooser to go. The path is pasted: typed key by key it would race the entry's completion of
// each name.
void confirm_location(const std::string& path) {
  Process clipboard({CADENZO_DRAG_SOURCE, "0", "0", "clipboard", path}, {});
  ASSERT_EQ(clipboard.wait_for_line("ready", kTimeout), "ready");
  ASSERT_TRUE(press_key("l", true));  // the location entry
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(press_key("v", true));
  std::this_thread::sleep_for(1s);
  // A completion the entry offered is selected text: not part of the path.
  ASSERT_TRUE(press_key("Delete"));
  ASSERT_TRUE(press_key("Return"));
}

// The same, then a moment for the chooser to go.
void choose(const std::string& path) {
  confirm_location(path);
  std::this_thread::sleep_for(500ms);
}

TEST_F(Uploads, TheChooserHandsTheChosenFileToThePageAndRemembersItsFolder) {
  fs::create_directories(files / "mixes");
  write_file(files / "mixes" / "a.wav", "RIFF a");
  write_file(files / "mixes" / "b.wav", "RIFF bb");
  start_app();

  open_chooser(app->pid());
  choose((files / "mixes" / "a.wav").string());
  auto first = report("change", 1);
  ASSERT_FALSE(first.is_null());
  expect_files(first, {{"a.wav", "RIFF a"}});

  // The next chooser opens in that folder: a name relative to it is enough.
  open_chooser(app->pid());
  choose("./b.wav");
  auto second = report("change", 2);
  ASSERT_FALSE(second.is_null());
  expect_files(second, {{"b.wav", "RIFF bb"}});
}

TEST_F(Uploads, TheChooserTakesTwoFilesAtOnceAndCancelLeavesThemAsTheyWere) {
  fs::create_directories(files / "stems");
  write_file(files / "stems" / "bass.wav", "RIFF bass");
  write_file(files / "stems" / "drums.wav", "RIFF drums");
  start_app("?multiple=1");

  // Into the folder, then every file in it.
  open_chooser(app->pid());
  choose((files / "stems").string() + "/");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(press_key("a", true));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(press_key("Return"));
  auto both = report("change");
  ASSERT_FALSE(both.is_null());
  expect_files(both, {{"bass.wav", "RIFF bass"}, {"drums.wav", "RIFF drums"}});

  open_chooser(app->pid());
  ASSERT_TRUE(press_key("Escape"));
  auto cancel = report("cancel");
  ASSERT_FALSE(cancel.is_null());
  EXPECT_EQ(cancel["count"], 2);
  EXPECT_EQ(count("change"), 1u);
}

// The options of the mount at `point` in the mount namespace of `pid`; "" when there is none.
std::string mount_options(pid_t pid, const fs::path& point) {
  std::ifstream mounts("/proc/" + std::to_string(pid) + "/mountinfo");
  std::string line, options;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mounted_at;
    fields >> id >> parent >> device >> root >> mounted_at;
    if (mounted_at == point.string())
      fields >> options;  // the last mount there is the one seen
  }
  return options;
}

// The folder of the running app's mirrors of chosen folders, or "" when it has none.
fs::path Uploads::mirrors_folder() const {
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(home / "state" / "com.cadenzo.app.desktop" / "chosen-folders", ec))
    if (!entry.path().filename().string().starts_with("."))
      return entry.path();
  return {};
}

// A folder input asks for a folder; the page gets every file under it, with its path from the
// chosen folder. Sandboxed web content, which cannot see the user's folder, lists a mirror of
// it that it can only read, and the mirror goes with the app.
TEST_F(Uploads, AFolderInputGetsEveryFileOfTheChosenFolder) {
  fs::create_directories(files / "album" / "sub");
  write_file(files / "album" / "one.wav", "RIFF one");
  write_file(files / "album" / "sub" / "two.wav", "RIFF two");
  start_app("?directory=1");
  open_chooser(app->pid());
  EXPECT_TRUE(has_window_titled(app->pid(), "Select Folder"));
  choose((files / "album").string());
  auto chosen = report("change");
  ASSERT_FALSE(chosen.is_null());
  ASSERT_EQ(chosen["count"], 2) << chosen.dump();
  std::map<std::string, std::string> heads;
  for (const auto& file : chosen["files"])
    heads[file.value("path", "")] = file.value("head", "<unread>");
  EXPECT_EQ(heads, (std::map<std::string, std::string>{{"album/one.wav", "RIFF one"},
                                                       {"album/sub/two.wav", "RIFF two"}}));

  const fs::path mirrors = mirrors_folder();
  const auto web_processes = descendants_named(app->pid(), "WebKitWebProces");
  ASSERT_FALSE(web_processes.empty());
  const auto mount_namespace = [](pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec);
  };
  const bool sandboxed = mount_namespace(web_processes.front()) != mount_namespace(app->pid());
  for (pid_t pid : web_processes) {
    const std::string root = "/proc/" + std::to_string(pid) + "/root";
    std::error_code ec;
    EXPECT_EQ(fs::exists(root + (files / "album").string(), ec), !sandboxed) << pid;
    if (sandboxed) {
      EXPECT_TRUE(fs::exists(root + mirrors.string(), ec)) << pid;
      const std::string options = mount_options(pid, mirrors);
      EXPECT_TRUE(options == "ro" || options.starts_with("ro,")) << pid << ": " << options;
    }
  }
  EXPECT_EQ(!mirrors.empty() && fs::exists(mirrors), sandboxed);
  ::kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait_exit(kTimeout), 0);
  EXPECT_FALSE(fs::exists(mirrors));
  EXPECT_EQ(read_file(files / "album" / "sub" / "two.wav"), "RIFF two");
}

// Mirroring a folder of 50,000 files for the sandbox takes seconds: the window goes on answering
// meanwhile, and the page gets the whole folder once its mirror is ready. The mirror's folders
// are counted when the page's answer to a click comes in; the walk makes them one after another,
// so a count short of all of them shows the click was answered while the walk went on.
TEST_F(Uploads, TheWindowAnswersWhileALargeChosenFolderIsMirrored) {
  constexpr int kFolders = 50, kFilesEach = 1000;
  const fs::path session = files / "session";
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = session / ("take-" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesEach; ++i)
      std::ofstream(folder / ("stem-" + std::to_string(i) + ".wav"));
  }
  start_app("?directory=1&clicks=1");
  open_chooser(app->pid());
  confirm_location(session.string());
  // Once the chooser is off the window, a click on the page.
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (has_window_titled(app->pid(), "Select") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(click_button_at(kZoneX, kZoneY, 1));
  auto clicked = report("click");
  ASSERT_FALSE(clicked.is_null()) << "the window did not answer the click";
  std::size_t made_then = 0;
  const fs::path mirrors = mirrors_folder();
  std::error_code ec;
  if (!mirrors.empty())
    for ([[maybe_unused]] const auto& folder :
         fs::directory_iterator(mirrors / "1" / "session", ec))
      ++made_then;
  RecordProperty("mirror_folders_when_the_click_was_answered", std::to_string(made_then));

  auto chosen = report("change", 1, 120s);
  ASSERT_FALSE(chosen.is_null());
  EXPECT_EQ(chosen["count"], kFolders * kFilesEach);
  EXPECT_EQ(clicked["files"], 0);
  if (!mirrors.empty()) {
    EXPECT_LT(made_then, static_cast<std::size_t>(kFolders))
        << "the click was answered only once the whole folder was mirrored";
    // Closing the app during or after the walk leaves nothing behind.
    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(kTimeout), 0);
    EXPECT_FALSE(fs::exists(mirrors));
  }
}

// Closing the window while a large chosen folder is being mirrored stops the walk, and the app
// ends leaving no mirror behind.
TEST_F(Uploads, QuittingDuringTheMirrorOfALargeFolderLeavesNothingBehind) {
  const fs::path session = files / "session";
  for (int f = 0; f < 50; ++f) {
    const fs::path folder = session / ("take-" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < 1000; ++i)
      std::ofstream(folder / ("stem-" + std::to_string(i) + ".wav"));
  }
  start_app("?directory=1");
  open_chooser(app->pid());
  choose(session.string());
  const fs::path mirrors = mirrors_folder();
  if (mirrors.empty())
    GTEST_SKIP() << "web content runs without the sandbox here: no folder is mirrored";
  // Mid-walk, or just after it: either way nothing stays.
  ::kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait_exit(kTimeout), 0);
  EXPECT_FALSE(fs::exists(mirrors));
  EXPECT_EQ(fs::hard_link_count(session / "take-0" / "stem-0.wav"), 1u);
}

// The chooser covers the window while it is open, so a drop lands on it and picks the file there.
TEST_F(Uploads, ADropWhileTheChooserIsOpenGoesToTheChooser) {
  write_file(files / "late.wav", "RIFF late");
  start_app();
  open_chooser(app->pid());
  drag("uris", {(files / "late.wav").string()}, kZoneX, kZoneY);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(press_key("Return"));
  auto chosen = report("change");
  ASSERT_FALSE(chosen.is_null());
  expect_files(chosen, {{"late.wav", "RIFF late"}});
  EXPECT_EQ(count("drop"), 0u);
}

// The app process's resident memory, in bytes.
std::size_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:"))
      return std::stoul(line.substr(6)) * 1024;
  return 0;
}

TEST_F(Uploads, AOneGigabyteFileIsReadInSlicesWithoutTheAppHoldingIt) {
  constexpr std::uintmax_t kSize = 1ull << 30;
  const auto path = files / "session.wav";
  {
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    out.seekp(static_cast<std::streamoff>(kSize - 4));
    out << "END!";
  }
  ASSERT_EQ(fs::file_size(path), kSize);
  start_app("?read=slices");
  const std::size_t before = resident_bytes(app->pid());
  ASSERT_GT(before, 0u);
  std::atomic<std::size_t> peak = before;
  std::atomic<bool> reading = true;
  std::thread sampler([&] {
    while (reading) {
      peak = std::max<std::size_t>(peak, resident_bytes(app->pid()));
      std::this_thread::sleep_for(50ms);
    }
  });
  drag("uris", {path.string()}, kZoneX, kZoneY);
  auto sliced = report("sliced", 1, 120s);
  reading = false;
  sampler.join();
  ASSERT_FALSE(sliced.is_null());
  EXPECT_EQ(sliced["size"], kSize);
  EXPECT_EQ(sliced["total"], kSize);
  EXPECT_EQ(sliced["first"], "RIFF");
  EXPECT_EQ(sliced["last"], "END!");
  RecordProperty("resident_growth_bytes", std::to_string(peak - before));
  EXPECT_LT(peak - before, 64u << 20) << "before " << before << ", peak " << peak;
}

}  // namespace
}  // namespace cadenzo::testing
