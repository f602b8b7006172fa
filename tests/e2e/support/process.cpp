#include "support/process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace cadenzo::testing {

std::map<std::string, std::string> private_home_environment(const std::string& home) {
  const std::string runtime = home + "/runtime";
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
  return {{"HOME", home},
          {"XDG_DATA_HOME", home + "/data"},
          {"XDG_CACHE_HOME", home + "/cache"},
          {"XDG_CONFIG_HOME", home + "/config"},
          {"XDG_STATE_HOME", home + "/state"},
          {"XDG_RUNTIME_DIR", runtime},
          // English, whatever language the runner speaks: a test that wants another sets LANG
          // (the empty values count as unset).
          {"LANG", "C.UTF-8"},
          {"LC_ALL", ""},
          {"LC_MESSAGES", ""},
          {"LANGUAGE", ""}};
}

Process::Process(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, Collect collect) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos)
      merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env)
    merged[key] = value;
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : merged)
    env_strings.push_back(key + "=" + value);
  std::vector<char*> envp, args;
  for (auto& s : env_strings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy)
    args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0)
    return;
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    // Only async-signal-safe calls between fork and exec: the test program has threads.
    // A group of its own, so that kill() takes the web processes along.
    ::setpgid(0, 0);
    ::dup2(fds[1], STDOUT_FILENO);
    if (collect == Collect::both)
      ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    // Gone with the test program: a test that runs out of time is killed, and an app it left
    // behind would go on loading the machine under the tests that run next to it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  m_stdout = fds[0];
  m_reader = std::thread([this] {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_stdout, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard lock(m_mutex);
          m_lines.push_back(pending.substr(0, nl));
        }
        m_cv.notify_all();
        pending.erase(0, nl + 1);
      }
    }
  });
}

Process::~Process() {
  kill();
  if (m_reader.joinable())
    m_reader.join();
  if (m_stdout >= 0)
    ::close(m_stdout);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (m_status)
    return m_status;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int raw = 0;
    pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
    if (done == m_pid) {
      m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return m_status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::string Process::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  std::string found;
  m_cv.wait_for(lock, timeout, [&] {
    for (const auto& line : m_lines)
      if (line.starts_with(prefix)) {
        found = line;
        return true;
      }
    return false;
  });
  return found;
}

std::vector<std::string> Process::lines() {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

void Process::kill() {
  if (m_pid <= 0 || m_status)
    return;
  ::kill(-m_pid, SIGKILL);
  ::kill(m_pid, SIGKILL);
  wait_exit(std::chrono::seconds(5));
}

namespace {

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  std::string name;
};

std::vector<ProcessEntry> live_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto open = content.find('('), close = content.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::istringstream rest(content.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    out.push_back({std::stoi(pid_text), ppid, content.substr(open + 1, close - open - 1)});
  }
  return out;
}

}  // namespace

std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  for (const auto& process : live_processes())
    if (process.parent == parent && process.name.starts_with(name))
      out.push_back(process.pid);
  return out;
}

std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name) {
  const auto processes = live_processes();
  std::vector<pid_t> family{ancestor}, out;
  // Parents before children is not guaranteed by pid order (pids wrap), so grow until stable.
  for (std::size_t known = 0; known != family.size();) {
    known = family.size();
    for (const auto& process : processes)
      if (std::find(family.begin(), family.end(), process.parent) != family.end() &&
          std::find(family.begin(), family.end(), process.pid) == family.end())
        family.push_back(process.pid);
  }
  for (const auto& process : processes)
    if (process.pid != ancestor && process.name.starts_with(name) &&
        std::find(family.begin(), family.end(), process.pid) != family.end())
      out.push_back(process.pid);
  return out;
}

}  // namespace cadenzo::testing
