#pragma once

// The programs a benchmark compares (the program's test build and the bare WebKitGTK window),
// each with environment variables of its own, as named on the benchmark's command line.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cadenzo::benchmarks {

struct Contender {
  std::string label;
  std::string program;
  std::map<std::string, std::string> environment;
};

// Reads contenders from `words`: the label of one of `kinds` (each with the program and the
// variables every run of it gets: "bare", "cadenzo", ...), each followed by its own NAME=VALUE
// pairs; "cadenzo=PATH" is another build of the program (a copy of the test app with the web
// extension beside it), to compare a change. A second contender of a kind is labelled
// "cadenzo#2", and so on. Without a name the contenders are all `kinds`, in their order, and
// pairs go to the one labelled "cadenzo". nullopt, with the reason on standard error, for a word
// it cannot read.
std::optional<std::vector<Contender>> parse_contenders(const std::vector<std::string>& words,
                                                       const std::vector<Contender>& kinds);
// One line per contender on standard error: its label, program and variables.
void print_contenders(const std::vector<Contender>& contenders);

// The environment of a new user under `home` (home, data, cache, config and runtime folders of
// its own, made and empty), with `extra` on top.
std::map<std::string, std::string> new_user_environment(
    const std::filesystem::path& home, const std::map<std::string, std::string>& extra);
// A name for a new folder in the temporary folder, starting with `prefix`.
std::filesystem::path fresh_temporary_folder(const std::string& prefix);

}  // namespace cadenzo::benchmarks
