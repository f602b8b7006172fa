#include "contenders.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "support/process.hpp"

namespace cadenzo::benchmarks {

std::optional<std::vector<Contender>> parse_contenders(const std::vector<std::string>& words,
                                                       const Contender& bare,
                                                       const Contender& app) {
  std::vector<Contender> contenders;
  std::map<std::string, std::string> app_environment;  // pairs before any contender's name
  for (const auto& word : words) {
    if (word == "bare" || word == "cadenzo" || word.starts_with("cadenzo=")) {
      const Contender& kind = word == "bare" ? bare : app;
      const auto same = std::count_if(contenders.begin(), contenders.end(), [&](const auto& c) {
        return c.label.starts_with(kind.label);
      });
      contenders.push_back(kind);
      if (word.starts_with("cadenzo="))
        contenders.back().program = word.substr(8);
      if (same)
        contenders.back().label += "#" + std::to_string(same + 1);
      continue;
    }
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "expected bare, cadenzo or NAME=VALUE, got %s\n", word.c_str());
      return std::nullopt;
    }
    auto& environment = contenders.empty() ? app_environment : contenders.back().environment;
    environment[word.substr(0, eq)] = word.substr(eq + 1);
  }
  if (contenders.empty()) {
    contenders = {bare, app};
    for (const auto& [name, value] : app_environment)
      contenders.back().environment[name] = value;
  } else if (!app_environment.empty()) {
    std::fprintf(stderr, "NAME=VALUE pairs go after the contender they are for\n");
    return std::nullopt;
  }
  return contenders;
}

void print_contenders(const std::vector<Contender>& contenders) {
  for (const auto& c : contenders) {
    std::string pairs;
    for (const auto& [name, value] : c.environment)
      pairs += " " + name + "=" + value;
    std::fprintf(stderr, "%-12s %s%s\n", c.label.c_str(), c.program.c_str(), pairs.c_str());
  }
}

std::map<std::string, std::string> new_user_environment(
    const std::filesystem::path& home, const std::map<std::string, std::string>& extra) {
  auto environment = testing::private_home_environment(home.string());
  // A new user's folders: they exist, and are empty.
  for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    std::filesystem::create_directories(environment[folder]);
  for (const auto& [name, value] : extra)
    environment[name] = value;
  return environment;
}

std::filesystem::path fresh_temporary_folder(const std::string& prefix) {
  return std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device()()));
}

}  // namespace cadenzo::benchmarks
