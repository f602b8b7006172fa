#pragma once

// Memory and CPU time of a program and the processes below it (the engine's web and network
// processes, and the bwrap processes of its sandbox), for the benchmarks that compare programs.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cadenzo::benchmarks {

std::string read_file(const std::filesystem::path& path);
// Every live process whose chain of parents reaches `root`, `root` included.
std::vector<pid_t> process_tree(pid_t root);
// Pss of one process in KiB, from the kernel's summary of its mappings.
long pss_kib(pid_t pid);
// The PSS summed over process_tree(root), in MiB; `processes` gets the tree's size.
double tree_pss_mib(pid_t root, int* processes = nullptr);
// The resident memory of every mapping of every process of the tree, in KiB, summed by
// "process: mapping": the process is "program" for `root` and the engine's processes by role
// ("web", "network", "bwrap", ...); a mapping is its file's name, or the kernel's name ("[heap]",
// "[stack]") or "[anonymous]". Where start-up memory goes, to compare two programs mapping by
// mapping: resident, not proportional, because a shared file's PSS depends on whatever else on
// the machine maps it (a build's compilers, another test's web process), while which of its
// pages a process touched does not.
std::map<std::string, long> tree_rss_by_mapping(pid_t root);
double median(std::vector<double> values);

// The CPU time (user and system) that process `pid` has used so far, in seconds; 0 once it has
// gone.
double cpu_seconds(pid_t pid);
// The process's name as the kernel keeps it (/proc/PID/comm: at most 15 characters).
std::string process_name(pid_t pid);

}  // namespace cadenzo::benchmarks
