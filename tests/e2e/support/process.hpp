#pragma once

// Child processes for end-to-end tests: started with extra environment, standard output
// collected line by line, ended with a time limit.

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cadenzo::testing {

// The environment that gives a child process a home and XDG data, cache, config, state and runtime
// folders of its own under `home` (the runtime folder is made here, private as the XDG rules
// want it), so that parallel tests never share website data, settings, or the sockets and
// sandbox records the engine keeps in the runtime folder, and never depend on the runner's. The
// messages' language is English (LANG=C.UTF-8, LC_ALL, LC_MESSAGES and LANGUAGE empty).
std::map<std::string, std::string> private_home_environment(const std::string& home);

class Process {
 public:
  // What lines() collects: standard output, or standard output and standard error together.
  enum class Collect { standard_output, both };

  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          Collect collect = Collect::standard_output);
  ~Process();  // kills the process if it still runs

  pid_t pid() const { return m_pid; }
  // The exit status once the process ended by itself within `timeout`; nullopt otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Waits for a standard-output line starting with `prefix`; returns it or "".
  std::string wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout);
  std::vector<std::string> lines();
  void kill();

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::string> m_lines;
  std::optional<int> m_status;
};

// The pids of live processes whose parent is `parent` and whose name starts with `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name);
// The same among all descendants of `ancestor`: a sandboxed web process is a grandchild, under
// the bwrap processes that made its namespaces.
std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name);

}  // namespace cadenzo::testing
