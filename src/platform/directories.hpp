#pragma once

// Standard folders by number (1 to 23), as each platform's users expect them. Pure functions of
// the environment they are given, so that every convention can be tested on any machine.
//
//  1 audio       2 cache        3 config      4 data        5 local data   6 documents
//  7 downloads   8 pictures     9 public     10 videos     11 resources   12 temporary
// 13 app config 14 app data    15 app local data           16 app cache   17 app logs
// 18 desktop    19 executables 20 fonts      21 home       22 runtime     23 templates

#include <functional>
#include <optional>
#include <string>

namespace cadenzo::platform {

struct DirectoryEnvironment {
  // An environment variable, nullopt when unset.
  std::function<std::optional<std::string>(const char* name)> variable;
  // The home folder of the current user's account record.
  std::function<std::optional<std::string>()> account_home;
  // The per-user temporary folder the operating system reports, when it has one.
  std::function<std::optional<std::string>()> system_temp;
  // The canonical form of a path (symbolic links resolved); nullopt when it does not exist.
  std::function<std::optional<std::string>(const std::string& path)> canonical;
  // A file's text; nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::string executable_path;  // as found at start-up
  std::string identifier;       // the application identifier
  std::string package_name;     // for the installed resource folder (share/{package_name})
};

// The live process's environment (real variables, account record, file system).
DirectoryEnvironment process_directory_environment(std::string executable_path,
                                                   std::string identifier,
                                                   std::string package_name);

// nullopt: the number has no folder here, or the folder cannot be determined.
std::optional<std::string> macos_directory(int number, const DirectoryEnvironment& env);
std::optional<std::string> linux_directory(int number, const DirectoryEnvironment& env);

inline constexpr int kResourceDirectory = 11;

}  // namespace cadenzo::platform
