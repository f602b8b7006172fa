#include "platform/directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace cadenzo::platform {
namespace {

std::optional<std::string> home(const DirectoryEnvironment& env) {
  if (auto value = env.variable("HOME"); value && !value->empty())
    return value;
  if (auto account = env.account_home(); account && !account->empty())
    return account;
  return std::nullopt;
}

std::optional<std::string> under_home(const DirectoryEnvironment& env, const std::string& rest) {
  auto h = home(env);
  if (!h)
    return std::nullopt;
  return rest.empty() ? *h : *h + "/" + rest;
}

std::string parent_folder(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> temporary(const DirectoryEnvironment& env) {
  if (auto tmp = env.variable("TMPDIR"); tmp && !tmp->empty())
    return tmp;
  if (auto system = env.system_temp())
    return system;
  return std::string("/tmp");
}

// An XDG base directory: the variable when it holds an absolute path, else the default under home.
std::optional<std::string> xdg_base(const DirectoryEnvironment& env, const char* variable,
                                    const std::string& fallback) {
  if (auto value = env.variable(variable); value && value->starts_with("/"))
    return value;
  return under_home(env, fallback);
}

// A user directory (XDG_MUSIC_DIR and friends): the variable, then user-dirs.dirs, then the
// usual English name under home.
std::optional<std::string> xdg_user_dir(const DirectoryEnvironment& env, const std::string& key,
                                        const std::string& fallback) {
  if (auto value = env.variable(key.c_str()); value && value->starts_with("/"))
    return value;
  auto h = home(env);
  if (!h)
    return std::nullopt;
  if (auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config")) {
    if (auto text = env.read_file(*config + "/user-dirs.dirs")) {
      std::istringstream lines(*text);
      std::string line;
      while (std::getline(lines, line)) {
        if (!line.starts_with(key + "=\"") || !line.ends_with("\""))
          continue;
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.starts_with("$HOME"))
          value = *h + value.substr(5);
        if (value.starts_with("/"))
          return value;
      }
    }
  }
  return *h + "/" + fallback;
}

}  // namespace

DirectoryEnvironment process_directory_environment(std::string executable_path,
                                                   std::string identifier,
                                                   std::string package_name) {
  DirectoryEnvironment env;
  env.variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  env.account_home = []() -> std::optional<std::string> {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 512);
    passwd entry{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
      buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir)
      return std::nullopt;
    return std::string(result->pw_dir);
  };
  env.system_temp = []() -> std::optional<std::string> { return std::nullopt; };
  env.canonical = [](const std::string& path) -> std::optional<std::string> {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
      return std::nullopt;
    return std::string(resolved);
  };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path);
    if (!in)
      return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  env.executable_path = std::move(executable_path);
  env.identifier = std::move(identifier);
  env.package_name = std::move(package_name);
  return env;
}

std::optional<std::string> macos_directory(StandardDirectory directory,
                                           const DirectoryEnvironment& env) {
  const std::string support = "Library/Application Support";
  switch (directory) {
    case StandardDirectory::Audio:
      return under_home(env, "Music");
    case StandardDirectory::Cache:
      return under_home(env, "Library/Caches");
    case StandardDirectory::Config:
    case StandardDirectory::Data:
    case StandardDirectory::LocalData:
      return under_home(env, support);
    case StandardDirectory::Document:
      return under_home(env, "Documents");
    case StandardDirectory::Download:
      return under_home(env, "Downloads");
    case StandardDirectory::Picture:
      return under_home(env, "Pictures");
    case StandardDirectory::Public:
      return under_home(env, "Public");
    case StandardDirectory::Video:
      return under_home(env, "Movies");
    case StandardDirectory::Resource:
      // In an application bundle the program lives in Contents/MacOS, its resources in
      // Contents/Resources.
      return env.canonical(parent_folder(env.executable_path) + "/../Resources");
    case StandardDirectory::Temp:
      return temporary(env);
    case StandardDirectory::AppConfig:
    case StandardDirectory::AppData:
    case StandardDirectory::AppLocalData:
      return under_home(env, support + "/" + env.identifier);
    case StandardDirectory::AppCache:
      return under_home(env, "Library/Caches/" + env.identifier);
    case StandardDirectory::AppLog:
      return under_home(env, "Library/Logs/" + env.identifier);
    case StandardDirectory::Desktop:
      return under_home(env, "Desktop");
    case StandardDirectory::Font:
      return under_home(env, "Library/Fonts");
    case StandardDirectory::Home:
      return home(env);
    case StandardDirectory::Executable:
    case StandardDirectory::Runtime:
    case StandardDirectory::Template:
      return std::nullopt;  // no macOS folder
  }
  return std::nullopt;
}

std::optional<std::string> linux_directory(StandardDirectory directory,
                                           const DirectoryEnvironment& env) {
  auto with_id = [&](std::optional<std::string> base, const std::string& tail = "") {
    if (!base)
      return base;
    return std::optional<std::string>(*base + "/" + env.identifier + tail);
  };
  switch (directory) {
    case StandardDirectory::Audio:
      return xdg_user_dir(env, "XDG_MUSIC_DIR", "Music");
    case StandardDirectory::Cache:
      return xdg_base(env, "XDG_CACHE_HOME", ".cache");
    case StandardDirectory::Config:
      return xdg_base(env, "XDG_CONFIG_HOME", ".config");
    case StandardDirectory::Data:
    case StandardDirectory::LocalData:
      return xdg_base(env, "XDG_DATA_HOME", ".local/share");
    case StandardDirectory::Document:
      return xdg_user_dir(env, "XDG_DOCUMENTS_DIR", "Documents");
    case StandardDirectory::Download:
      return xdg_user_dir(env, "XDG_DOWNLOAD_DIR", "Downloads");
    case StandardDirectory::Picture:
      return xdg_user_dir(env, "XDG_PICTURES_DIR", "Pictures");
    case StandardDirectory::Public:
      return xdg_user_dir(env, "XDG_PUBLICSHARE_DIR", "Public");
    case StandardDirectory::Video:
      return xdg_user_dir(env, "XDG_VIDEOS_DIR", "Videos");
    case StandardDirectory::Resource: {
      // Installed: {prefix}/bin/program with resources in {prefix}/share/{package}; otherwise
      // (a build tree) the program's own folder.
      const std::string folder = parent_folder(env.executable_path);
      if (auto installed = env.canonical(folder + "/../share/" + env.package_name))
        return installed;
      return env.canonical(folder);
    }
    case StandardDirectory::Temp:
      return temporary(env);
    case StandardDirectory::AppConfig:
      return with_id(xdg_base(env, "XDG_CONFIG_HOME", ".config"));
    case StandardDirectory::AppData:
    case StandardDirectory::AppLocalData:
      return with_id(xdg_base(env, "XDG_DATA_HOME", ".local/share"));
    case StandardDirectory::AppCache:
      return with_id(xdg_base(env, "XDG_CACHE_HOME", ".cache"));
    case StandardDirectory::AppLog:
      return with_id(xdg_base(env, "XDG_DATA_HOME", ".local/share"), "/logs");
    case StandardDirectory::Desktop:
      return xdg_user_dir(env, "XDG_DESKTOP_DIR", "Desktop");
    case StandardDirectory::Executable:
      return xdg_base(env, "XDG_BIN_HOME", ".local/bin");
    case StandardDirectory::Font: {
      auto data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
      return data ? std::optional<std::string>(*data + "/fonts") : std::nullopt;
    }
    case StandardDirectory::Home:
      return home(env);
    case StandardDirectory::Runtime: {
      auto runtime = env.variable("XDG_RUNTIME_DIR");
      return runtime && runtime->starts_with("/") ? runtime : std::nullopt;
    }
    case StandardDirectory::Template:
      return xdg_user_dir(env, "XDG_TEMPLATES_DIR", "Templates");
  }
  return std::nullopt;
}

std::optional<std::string> standard_directory(DirectoryConvention convention,
                                              StandardDirectory directory,
                                              const DirectoryEnvironment& env) {
  return convention == DirectoryConvention::Linux ? linux_directory(directory, env)
                                                  : macos_directory(directory, env);
}

}  // namespace cadenzo::platform
