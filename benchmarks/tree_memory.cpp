#include "tree_memory.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace cadenzo::benchmarks {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

// The fields of /proc/PID/stat after the name in parentheses (which may hold spaces), read from
// the last ')'; "" once the process has gone.
std::string stat_fields(const std::filesystem::path& process) {
  const std::string stat = read_file(process / "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 2);
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // The parent is the fourth field.
    const std::string stat = stat_fields(entry.path());
    if (stat.empty())
      continue;
    std::istringstream fields(stat);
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

namespace {

std::string process_role(pid_t pid, pid_t root) {
  if (pid == root)
    return "program";
  const std::string name = process_name(pid);
  if (name.starts_with("WebKitWebProces"))
    return "web";
  if (name.starts_with("WebKitNetworkPr"))
    return "network";
  return name;
}

}  // namespace

std::map<std::string, long> tree_rss_by_mapping(pid_t root) {
  std::map<std::string, long> by_mapping;
  for (pid_t pid : process_tree(root)) {
    const std::string role = process_role(pid, root);
    std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/smaps"));
    std::string line, mapping;
    while (std::getline(lines, line)) {
      // A mapping's header: "start-end perms offset dev inode [name]"; its fields follow, each
      // "Name:   value kB".
      const auto colon = line.find(':');
      const auto space = line.find(' ');
      if (colon == std::string::npos || space < colon) {
        std::istringstream header(line);
        std::string range, perms, offset, device, inode;
        header >> range >> perms >> offset >> device >> inode;
        std::getline(header >> std::ws, mapping);
        if (mapping.empty())
          mapping = "[anonymous]";
        else if (mapping.front() == '/')
          mapping = std::filesystem::path(mapping).filename().string();
      } else if (line.starts_with("Rss:")) {
        by_mapping[role + ": " + mapping] += std::stol(line.substr(4));
      }
    }
  }
  return by_mapping;
}

double cpu_seconds(pid_t pid) {
  // utime and stime are the 14th and 15th fields, in clock ticks.
  std::istringstream fields(stat_fields("/proc/" + std::to_string(pid)));
  std::string skip;
  for (int i = 3; i < 14 && fields >> skip; ++i) {
  }
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system))
    return 0;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string process_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n')
    name.pop_back();
  return name;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace cadenzo::benchmarks
