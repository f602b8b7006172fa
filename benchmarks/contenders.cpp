#include "contenders.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include "support/process.hpp"

namespace cadenzo::benchmarks {

std::optional<std::vector<Contender>> parse_contenders(const std::vector<std::string>& words,
                                                       const std::vector<Contender>& kinds) {
  std::vector<Contender> contenders;
  std::map<std::string, std::string> app_environment;  // pairs before any contender's name
  for (const auto& word : words) {
    const bool other_build = word.starts_with("cadenzo=");
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const Contender& k) {
      return k.label == (other_build ? "cadenzo" : word);
    });
    if (kind != kinds.end()) {
      const auto same = std::count_if(contenders.begin(), contenders.end(), [&](const auto& c) {
        return c.label == kind->label || c.label.starts_with(kind->label + "#");
      });
      contenders.push_back(*kind);
      if (other_build)
        contenders.back().program = word.substr(8);
      if (same)
        contenders.back().label += "#" + std::to_string(same + 1);
      continue;
    }
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      std::string names;
      for (const auto& k : kinds)
        names += k.label + ", ";
      std::fprintf(stderr, "expected %sNAME=VALUE or cadenzo=PATH, got %s\n", names.c_str(),
                   word.c_str());
      return std::nullopt;
    }
    auto& environment = contenders.empty() ? app_environment : contenders.back().environment;
    environment[word.substr(0, eq)] = word.substr(eq + 1);
  }
  if (contenders.empty()) {
    contenders = kinds;
    for (auto& contender : contenders)
      if (contender.label == "cadenzo")
        for (const auto& [name, value] : app_environment)
          contender.environment[name] = value;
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
