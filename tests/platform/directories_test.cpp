// Standard folders as each convention names them, from a made-up environment, so that both
// conventions are checked on any machine.

#include "platform/directories.hpp"

#include <gtest/gtest.h>

#include <map>

namespace cadenzo::platform {
namespace {

using D = StandardDirectory;

DirectoryEnvironment fake_environment(std::map<std::string, std::string> variables,
                                      std::optional<std::string> account_home,
                                      std::map<std::string, std::string> files = {}) {
  DirectoryEnvironment env;
  env.variable = [variables](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  env.account_home = [account_home] { return account_home; };
  env.system_temp = []() -> std::optional<std::string> { return std::nullopt; };
  env.canonical = [](const std::string& path) -> std::optional<std::string> {
    if (path == "/opt/cadenzo/bin/../share/cadenzo")
      return "/opt/cadenzo/share/cadenzo";
    if (path == "/Applications/Cadenzo.app/Contents/MacOS/../Resources")
      return "/Applications/Cadenzo.app/Contents/Resources";
    return std::nullopt;
  };
  env.read_file = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  env.executable_path = "/Applications/Cadenzo.app/Contents/MacOS/cadenzo";
  env.identifier = "com.cadenzo.app.desktop";
  env.package_name = "cadenzo";
  return env;
}

TEST(Directories, MacOsTable) {
  auto env = fake_environment({{"HOME", "/Users/ana"}}, "/Users/account");
  const std::pair<D, std::optional<std::string>> cases[] = {
      {D::Audio, "/Users/ana/Music"},
      {D::Cache, "/Users/ana/Library/Caches"},
      {D::LocalData, "/Users/ana/Library/Application Support"},
      {D::Video, "/Users/ana/Movies"},
      {D::Resource, "/Applications/Cadenzo.app/Contents/Resources"},
      {D::Temp, "/tmp"},
      {D::AppConfig, "/Users/ana/Library/Application Support/com.cadenzo.app.desktop"},
      {D::AppCache, "/Users/ana/Library/Caches/com.cadenzo.app.desktop"},
      {D::AppLog, "/Users/ana/Library/Logs/com.cadenzo.app.desktop"},
      {D::Desktop, "/Users/ana/Desktop"},
      {D::Executable, std::nullopt},
      {D::Font, "/Users/ana/Library/Fonts"},
      {D::Home, "/Users/ana"},
      {D::Runtime, std::nullopt},
      {D::Template, std::nullopt},
  };
  for (const auto& [directory, folder] : cases)
    EXPECT_EQ(macos_directory(directory, env), folder) << static_cast<int>(directory);

  EXPECT_EQ(macos_directory(D::Temp, fake_environment({{"TMPDIR", "/var/t"}}, std::nullopt)),
            "/var/t");
  // An empty HOME falls back to the account record; with neither there is no folder.
  EXPECT_EQ(macos_directory(D::Home, fake_environment({{"HOME", ""}}, "/Users/account")),
            "/Users/account");
  EXPECT_EQ(macos_directory(D::Desktop, fake_environment({{"HOME", ""}}, std::nullopt)),
            std::nullopt);
  EXPECT_EQ(macos_directory(D::Temp, fake_environment({{"HOME", ""}}, std::nullopt)), "/tmp");
}

TEST(Directories, LinuxXdgConventions) {
  auto env =
      fake_environment({{"HOME", "/home/ana"},
                        {"XDG_DATA_HOME", "/data"},
                        {"XDG_DOWNLOAD_DIR", "/dl"},
                        {"XDG_CACHE_HOME", "relative/ignored"},
                        {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                       std::nullopt,
                       {{"/home/ana/.config/user-dirs.dirs",
                         "# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DESKTOP_DIR=\"/desk\"\n"}});
  env.executable_path = "/opt/cadenzo/bin/cadenzo";
  const std::pair<D, std::optional<std::string>> cases[] = {
      {D::Audio, "/home/ana/Musik"},
      {D::Cache, "/home/ana/.cache"},
      {D::Config, "/home/ana/.config"},
      {D::Data, "/data"},
      {D::Document, "/home/ana/Documents"},
      {D::Download, "/dl"},
      {D::Video, "/home/ana/Videos"},
      {D::Resource, "/opt/cadenzo/share/cadenzo"},
      {D::AppConfig, "/home/ana/.config/com.cadenzo.app.desktop"},
      {D::AppData, "/data/com.cadenzo.app.desktop"},
      {D::AppCache, "/home/ana/.cache/com.cadenzo.app.desktop"},
      {D::AppLog, "/data/com.cadenzo.app.desktop/logs"},
      {D::Desktop, "/desk"},
      {D::Executable, "/home/ana/.local/bin"},
      {D::Font, "/data/fonts"},
      {D::Home, "/home/ana"},
      {D::Runtime, "/run/user/1000"},
      {D::Template, "/home/ana/Templates"},
  };
  for (const auto& [directory, folder] : cases)
    EXPECT_EQ(linux_directory(directory, env), folder) << static_cast<int>(directory);
}

}  // namespace
}  // namespace cadenzo::platform
