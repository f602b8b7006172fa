#include "tree_memory.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace cadenzo::benchmarks {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // The parent is the fourth field of stat, after the name in parentheses (which may hold
    // spaces), so read from the last ')'.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    fields >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i])
        tree.push_back(pid);
  return tree;
}

long pss_kib(pid_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with("Pss:"))
      return std::stol(line.substr(4));
  return 0;
}

double tree_pss_mib(pid_t root, int* processes) {
  long total = 0;
  const auto tree = process_tree(root);
  for (pid_t pid : tree)
    total += pss_kib(pid);
  if (processes)
    *processes = static_cast<int>(tree.size());
  return static_cast<double>(total) / 1024;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace cadenzo::benchmarks
