#pragma once

// Standard folders, as each platform's users expect them. Pure functions of the environment they
// are given, so that every convention can be tested on any machine.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cadenzo::platform {

// The folders a program may ask for. Pages name them by number; the path module converts.
enum class StandardDirectory : std::uint8_t {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// Whose habits a platform follows for its folders.
enum class DirectoryConvention : std::uint8_t { MacOs, Linux };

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

// nullopt: the convention has no such folder, or the folder cannot be determined.
std::optional<std::string> macos_directory(StandardDirectory directory,
                                           const DirectoryEnvironment& env);
std::optional<std::string> linux_directory(StandardDirectory directory,
                                           const DirectoryEnvironment& env);
std::optional<std::string> standard_directory(DirectoryConvention convention,
                                              StandardDirectory directory,
                                              const DirectoryEnvironment& env);

}  // namespace cadenzo::platform
