// The app, path, resources and image modules, through the real dispatch path on the headless
// platform, so that what is checked is the text a page would see.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/headless_app.hpp"
#include "commands/modules.hpp"
#include "commands/image.hpp"

namespace cadenzo::commands {
namespace {

using namespace std::chrono_literals;

class ModulesTest : public ::testing::Test {
 protected:
  static harness::HeadlessAppOptions options() {
    ::setenv("HOME", "/home/tester", 1);
    return {.environment = {{}, executable()}};
  }
  void SetUp() override { ASSERT_TRUE(headless.started.ok()); }

  static std::string executable() {
    return (std::filesystem::temp_directory_path() / "cadenzo-modules-test" / "MacOS" / "cadenzo")
        .string();
  }

  // "ok:<json>" or "error:<json>"
  std::string call(const std::string& command, const std::string& body = "{}",
                   const std::string& origin = harness::kLocalOrigin) {
    return headless.call(command, body, origin).text();
  }

  harness::HeadlessApp headless{options()};
  std::unique_ptr<app::App>& app = headless.app;
};

struct Case {
  const char* command;
  const char* body;
  std::string expected;
};

TEST_F(ModulesTest, AppFacts) {
  const std::vector<Case> cases = {
      {"plugin:app|version", "{}", R"(ok:"0.1.0")"},
      {"plugin:app|name", "{}", R"(ok:"Cadenzo")"},
      {"plugin:app|orrin_version", "{}", R"(ok:"2.11.5")"},
      {"plugin:app|identifier", "{}", R"(ok:"com.cadenzo.app.desktop")"},
      {"plugin:app|bundle_type", "{}", R"(ok:"app")"},
      {"plugin:app|supports_multiple_windows", "{}", "ok:true"},
      {"plugin:app|register_listener", "{}", R"(error:"Command register_listener not found")"},
      {"plugin:app|remove_listener", "{}", R"(error:"Command remove_listener not found")"},
      {"plugin:app|app_show", "{}", R"(error:"Command plugin:app|app_show not allowed by ACL")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.body), c.expected) << c.command;
  EXPECT_EQ(call("plugin:path|join", R"({"paths":["a"]})", "https://app.cadenzo.example"),
            R"(error:"Command plugin:path|join not allowed by ACL")");
}

TEST(BundleType, MarkerDecidesThePackageKind) {
  EXPECT_EQ(bundle_type_marker(), "__ORRIN_BUNDLE_TYPE_VAR_UNK");
  const std::pair<const char*, const char*> cases[] = {
      {"__ORRIN_BUNDLE_TYPE_VAR_DEB", "deb"},      {"__ORRIN_BUNDLE_TYPE_VAR_RPM", "rpm"},
      {"__ORRIN_BUNDLE_TYPE_VAR_APP", "appimage"}, {"__ORRIN_BUNDLE_TYPE_VAR_MSI", "msi"},
      {"__ORRIN_BUNDLE_TYPE_VAR_NSS", "nsis"},     {"__ORRIN_BUNDLE_TYPE_VAR_UNK", "app"},
      {"__ORRIN_BUNDLE_TYPE_VAR_DMG", "app"},      {"__ORRIN_BUNDLE_TYPE_VAR_DEBX", "app"},
  };
  for (const auto& [marker, kind] : cases)
    EXPECT_EQ(bundle_type_from_marker(marker), kind) << marker;
}

TEST_F(ModulesTest, PathTextOperations) {
  const std::vector<Case> cases = {
      {"plugin:path|normalize", R"({"path":"a/b/../c"})", R"(ok:"a/c")"},
      {"plugin:path|normalize", R"({"path":"../a"})", R"(ok:"a")"},
      {"plugin:path|normalize", R"({"path":""})", R"(ok:"")"},
      {"plugin:path|normalize", R"({"path":"."})", R"(ok:".")"},
      {"plugin:path|normalize", R"({"path":".."})", R"(ok:"..")"},
      {"plugin:path|normalize", R"({"path":"a/"})", R"(ok:"a/")"},
      {"plugin:path|normalize", R"({"path":"/"})", R"(ok:"//")"},
      {"plugin:path|normalize", R"({"path":"/a/./b//c/"})", R"(ok:"/a/b/c/")"},
      {"plugin:path|join", R"({"paths":["a","","b"]})", R"(ok:"a/b")"},
      {"plugin:path|join", R"({"paths":["/","a"]})", R"(ok:"/a")"},
      {"plugin:path|join", R"({"paths":[]})", R"(ok:".")"},
      {"plugin:path|join", R"({"paths":[".."]})", R"(ok:".")"},
      {"plugin:path|join", R"({"paths":["a","/b"]})", R"(ok:"a/b")"},
      {"plugin:path|resolve", R"({"paths":["/a","../../b"]})", R"(ok:"/b")"},
      {"plugin:path|dirname", R"({"path":"a"})", R"(ok:"")"},
      {"plugin:path|dirname", R"({"path":"/a/b/"})", R"(ok:"/a")"},
      {"plugin:path|dirname", R"({"path":"/a"})", R"(ok:"/")"},
      {"plugin:path|dirname", R"({"path":"/"})", R"(error:"path does not have a parent")"},
      {"plugin:path|dirname", R"({"path":""})", R"(error:"path does not have a parent")"},
      {"plugin:path|extname", R"({"path":"/a/b.tar.gz"})", R"(ok:"gz")"},
      {"plugin:path|extname", R"({"path":"/a/.profile"})",
       R"(error:"path does not have an extension")"},
      {"plugin:path|extname", R"({"path":"/a/b."})", R"(ok:"")"},
      {"plugin:path|extname", R"({"path":"/a/.."})", R"(error:"path does not have an extension")"},
      {"plugin:path|basename", R"({"path":"/a/b.txt","ext":"txt"})", R"(ok:"b.")"},
      {"plugin:path|basename", R"({"path":"/a/b.txt","ext":".md"})", R"(ok:"b.txt")"},
      {"plugin:path|basename", R"({"path":"/a/b/"})", R"(ok:"b")"},
      {"plugin:path|basename", R"({"path":"/a/.."})", R"(error:"path does not have a basename")"},
      {"plugin:path|basename", R"({"path":"/"})", R"(error:"path does not have a basename")"},
      {"plugin:path|is_absolute", R"({"path":"/x"})", "ok:true"},
      {"plugin:path|is_absolute", R"({"path":"x/y"})", "ok:false"},
      {"plugin:path|normalize", "{}",
       R"(error:"invalid args `path` for command `normalize`: command normalize missing required key path")"},
      {"plugin:path|join", R"({"paths":"a"})",
       R"(error:"invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.body), c.expected) << c.command << " " << c.body;

  std::filesystem::path cwd = std::filesystem::current_path();
  EXPECT_EQ(call("plugin:path|resolve", R"({"paths":["x"]})"),
            "ok:\"" + (cwd / "x").string() + "\"");
}

TEST_F(ModulesTest, ResolveDirectoryNumbersAndPaths) {
  const std::string choices =
      "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
  const std::vector<Case> cases = {
      {"plugin:path|resolve_directory", R"({"directory":21})", R"(ok:"/home/tester")"},
      {"plugin:path|resolve_directory", R"({"directory":1,"path":"x.mp3"})",
       R"(ok:"/home/tester/Music/x.mp3")"},
      {"plugin:path|resolve_directory", R"({"directory":1,"path":"/etc"})", R"(ok:"/etc")"},
      {"plugin:path|resolve_directory", R"({"directory":14})",
       R"(ok:"/home/tester/Library/Application Support/com.cadenzo.app.desktop")"},
      {"plugin:path|resolve_directory", R"({"directory":19})", R"(error:"unknown path")"},
      {"plugin:path|resolve_directory", R"({"directory":22})", R"(error:"unknown path")"},
      {"plugin:path|resolve_directory", R"({"directory":0})",
       "error:\"invalid args `directory` for command `resolve_directory`: invalid value: 0, "
       "expected one of: " +
           choices + "\""},
      {"plugin:path|resolve_directory", R"({"directory":24})",
       "error:\"invalid args `directory` for command `resolve_directory`: invalid value: 24, "
       "expected one of: " +
           choices + "\""},
      {"plugin:path|resolve_directory", R"({"directory":65536})",
       R"(error:"invalid args `directory` for command `resolve_directory`: invalid value: integer `65536`, expected u16")"},
      {"plugin:path|resolve_directory", R"({"directory":"18"})",
       R"(error:"invalid args `directory` for command `resolve_directory`: invalid type: string \"18\", expected u16")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.body), c.expected) << c.body;

  // The resource folder sits beside the program's folder in a bundle; paths cannot climb out.
  auto resources = std::filesystem::path(executable()).parent_path().parent_path() / "Resources";
  std::filesystem::create_directories(resources);
  std::filesystem::create_directories(std::filesystem::path(executable()).parent_path());
  const std::string folder = std::filesystem::canonical(resources).string();
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":11,"path":"../a/./b"})"),
            "ok:\"" + folder + "/_up_/a/b\"");
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":11,"path":"/a"})"),
            "ok:\"" + folder + "/_root_/a\"");
  std::filesystem::remove_all(resources.parent_path());
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":11})"),
            R"(error:"unknown path")");
}

// The shipped program follows Linux's habits: every folder number a page may name, through the
// path module, with the XDG variables a desktop session sets and without the ones it leaves out.
TEST(PathModuleOnLinux, EveryFolderNumberAnswersAsTheShippedProgramDoes) {
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/srv/tester-data", 1);
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  const std::string temporary = std::filesystem::temp_directory_path().string();
  ::setenv("TMPDIR", temporary.c_str(), 1);
  for (const char* unset :
       {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME", "XDG_MUSIC_DIR", "XDG_DOCUMENTS_DIR",
        "XDG_DOWNLOAD_DIR", "XDG_PICTURES_DIR", "XDG_PUBLICSHARE_DIR", "XDG_VIDEOS_DIR",
        "XDG_DESKTOP_DIR", "XDG_TEMPLATES_DIR"})
    ::unsetenv(unset);
  // Installed: the program in {prefix}/bin, its resources in {prefix}/share/cadenzo.
  const auto prefix = std::filesystem::temp_directory_path() / "cadenzo-linux-folders-test";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "cadenzo");
  const std::string resources = std::filesystem::canonical(prefix / "share" / "cadenzo").string();
  harness::HeadlessApp headless({.environment = {{}, (prefix / "bin" / "cadenzo").string()},
                                 .directories = platform::DirectoryConvention::Linux});
  ASSERT_TRUE(headless.started.ok());

  const std::string id = "com.cadenzo.app.desktop";
  const std::pair<int, std::string> cases[] = {
      {1, R"(ok:"/home/tester/Music")"},
      {2, R"(ok:"/home/tester/.cache")"},
      {3, R"(ok:"/home/tester/.config")"},
      {4, R"(ok:"/srv/tester-data")"},
      {5, R"(ok:"/srv/tester-data")"},
      {6, R"(ok:"/home/tester/Documents")"},
      {7, R"(ok:"/home/tester/Downloads")"},
      {8, R"(ok:"/home/tester/Pictures")"},
      {9, R"(ok:"/home/tester/Public")"},
      {10, R"(ok:"/home/tester/Videos")"},
      {11, "ok:\"" + resources + "\""},
      {12, "ok:\"" + temporary + "\""},
      {13, "ok:\"/home/tester/.config/" + id + "\""},
      {14, "ok:\"/srv/tester-data/" + id + "\""},
      {15, "ok:\"/srv/tester-data/" + id + "\""},
      {16, "ok:\"/home/tester/.cache/" + id + "\""},
      {17, "ok:\"/srv/tester-data/" + id + "/logs\""},
      {18, R"(ok:"/home/tester/Desktop")"},
      {19, R"(ok:"/home/tester/.local/bin")"},
      {20, R"(ok:"/srv/tester-data/fonts")"},
      {21, R"(ok:"/home/tester")"},
      {22, R"(ok:"/run/user/4242")"},
      {23, R"(ok:"/home/tester/Templates")"},
  };
  for (const auto& [number, expected] : cases)
    EXPECT_EQ(headless
                  .call("plugin:path|resolve_directory",
                        R"({"directory":)" + std::to_string(number) + "}")
                  .text(),
              expected)
        << number;

  // Paths join the folder; inside the resources they cannot climb out.
  EXPECT_EQ(
      headless.call("plugin:path|resolve_directory", R"({"directory":19,"path":"tool"})").text(),
      R"(ok:"/home/tester/.local/bin/tool")");
  EXPECT_EQ(headless.call("plugin:path|resolve_directory", R"({"directory":11,"path":"../a/./b"})")
                .text(),
            "ok:\"" + resources + "/_up_/a/b\"");
  // No runtime folder outside a session, and a relative one does not count.
  ::setenv("XDG_RUNTIME_DIR", "run/user/4242", 1);
  EXPECT_EQ(headless.call("plugin:path|resolve_directory", R"({"directory":22})").text(),
            R"(error:"unknown path")");
  // A build tree: the resources are the program's own folder.
  std::filesystem::remove_all(prefix / "share");
  EXPECT_EQ(headless.call("plugin:path|resolve_directory", R"({"directory":11})").text(),
            "ok:\"" + std::filesystem::canonical(prefix / "bin").string() + "\"");
  std::filesystem::remove_all(prefix);
}

TEST_F(ModulesTest, ImagesAndResources) {
  auto rid = call("plugin:image|new", R"({"rgba":[255,0,0,255],"width":1,"height":1})");
  ASSERT_TRUE(rid.starts_with("ok:")) << rid;
  const std::string id = rid.substr(3);
  EXPECT_EQ(call("plugin:image|size", R"({"rid":)" + id + "}"), R"(ok:{"width":1,"height":1})");
  EXPECT_EQ(call("plugin:image|rgba", R"({"rid":)" + id + "}"), "ok:[255,0,0,255]");
  auto second = call("plugin:image|new", R"({"rgba":[1,2,3],"width":1,"height":1})");
  EXPECT_NE(second, rid);
  EXPECT_EQ(call("plugin:image|rgba", R"({"rid":)" + second.substr(3) + "}"), "ok:[1,2,3]");

  EXPECT_EQ(call("plugin:resources|close", R"({"rid":)" + id + "}"), "ok:null");
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":)" + id + "}"),
            "error:\"The resource id " + id + " is invalid.\"");
  EXPECT_EQ(call("plugin:image|size", R"({"rid":)" + id + "}"),
            "error:\"The resource id " + id + " is invalid.\"");

  const std::vector<Case> failures = {
      {"plugin:image|new", R"({"rgba":[256],"width":1,"height":1})",
       R"(error:"invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8")"},
      {"plugin:image|new", R"({"rgba":[1],"width":-1,"height":1})",
       R"(error:"invalid args `width` for command `new`: invalid value: integer `-1`, expected u32")"},
      {"plugin:image|new", R"({"rgba":[1],"width":1.5,"height":1})",
       R"(error:"invalid args `width` for command `new`: invalid type: floating point `1.5`, expected u32")"},
      {"plugin:image|new", R"({"rgba":[1],"width":1})",
       R"(error:"invalid args `height` for command `new`: command new missing required key height")"},
      {"plugin:image|from_bytes", "{}",
       R"(error:"from_bytes is only supported if the `image-ico` or `image-png` Kiln features are enabled")"},
      {"plugin:image|from_path", R"({"path":7})",
       R"(error:"from_path is only supported if the `image-ico` or `image-png` Kiln features are enabled")"},
      {"plugin:resources|close", R"({"rid":4294967296})",
       R"(error:"invalid args `rid` for command `close`: invalid value: integer `4294967296`, expected u32")"},
  };
  for (const auto& c : failures)
    EXPECT_EQ(call(c.command, c.body), c.expected) << c.body;
}

TEST_F(ModulesTest, CloseSearchesWebViewThenWindowThenApplication) {
  auto image = std::make_shared<Image>(std::vector<std::uint8_t>{1}, 1, 1);
  auto in_window = app->windows().get("main")->resources().add(image);
  auto in_app = app->resources().add(image);
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":)" + std::to_string(in_window) + "}"),
            "ok:null");
  EXPECT_EQ(app->windows().get("main")->resources().size(), 0u);
  EXPECT_EQ(call("plugin:resources|close", R"({"rid":)" + std::to_string(in_app) + "}"), "ok:null");
  EXPECT_EQ(app->resources().size(), 0u);
}

TEST(ImageDescription, FormsInOrder) {
  ResourceTable table;
  auto rid = table.add(std::make_shared<Image>(std::vector<std::uint8_t>{9, 9, 9, 9}, 1, 1));
  struct Row {
    Json description;
    std::string outcome;
  } rows[] = {
      {"icon.png", "expected RGBA image data, found a file path"},
      {Json::array({137, 80}), "expected RGBA image data, found raw bytes"},
      {rid, "image 1x1"},
      {rid + 1u, shell::invalid_resource_id(rid + 1u)},
      {Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, "image 1x1"},
      {Json{{"rgba", {1}}, {"width", 1}},
       "data did not match any variant of untagged enum JsonImage"},
      {true, "data did not match any variant of untagged enum JsonImage"},
  };
  for (const auto& row : rows) {
    auto image = image_from_description(row.description, table);
    auto outcome = image ? "image " + std::to_string((*image)->width()) + "x" +
                               std::to_string((*image)->height())
                         : image.error().message;
    EXPECT_EQ(outcome, row.outcome) << row.description.dump();
  }
}

// The module tables and the permission set name the same commands: every granted command is in
// its module's table, provided or marked not provided, unless its whole module is one this
// application does not register; and no table offers a command that nothing grants.
TEST_F(ModulesTest, ModuleTablesMatchThePermissionSet) {
  const std::set<std::string> unregistered_modules = {"tray", "log"};
  const auto& granted = app->context().permissions.allowed_commands();
  std::set<std::string> granted_names;
  for (const auto& [full_name, entries] : granted) {
    constexpr std::string_view prefix = "plugin:";
    ASSERT_TRUE(full_name.starts_with(prefix)) << full_name;
    const auto bar = full_name.find('|');
    ASSERT_NE(bar, std::string::npos) << full_name;
    const std::string module = full_name.substr(prefix.size(), bar - prefix.size());
    const std::string command = full_name.substr(bar + 1);
    granted_names.insert(full_name);
    SCOPED_TRACE(full_name);

    const auto* table = app->modules().commands_of(module);
    if (unregistered_modules.contains(module)) {
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(call(full_name), "error:\"plugin " + module + " not found\"");
      continue;
    }
    ASSERT_NE(table, nullptr);
    auto row = std::find_if(table->begin(), table->end(),
                            [&](const bridge::Command& c) { return c.name == command; });
    ASSERT_NE(row, table->end()) << "granted but missing from the table";
    const std::string not_found = "error:\"Command " + command + " not found\"";
    if (row->mode == bridge::CommandMode::NotProvided)
      EXPECT_EQ(call(full_name), not_found);
    else
      EXPECT_NE(call(full_name), not_found);
  }
  for (const auto& module : app->modules().module_names()) {
    for (const auto& command : *app->modules().commands_of(module)) {
      const std::string full_name = "plugin:" + module + "|" + command.name;
      // The channel-data fetch is let through without a grant; every other command needs one.
      if (module != "__ORRIN_CHANNEL__") {
        EXPECT_TRUE(granted_names.contains(full_name))
            << full_name << " is in a table, not granted";
      }
    }
  }
}

}  // namespace
}  // namespace cadenzo::commands
