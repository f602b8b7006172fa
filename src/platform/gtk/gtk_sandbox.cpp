#include "platform/gtk/gtk_sandbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "base/ascii.hpp"
#include "base/translation.hpp"

namespace cadenzo::platform::gtk {

namespace {

// The first line of a program's complaint, without the blanks around it.
std::string first_line(std::string_view text) {
  text = trim_ascii_space(text);
  return std::string(trim_ascii_space(text.substr(0, text.find('\n'))));
}

}  // namespace

std::optional<std::string> sandbox_unavailable(const SandboxFacts& facts) {
  if (facts.disabled_by_environment)
    return std::string("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 is set");
  if (facts.bubblewrap_timed_out) {
    const auto ms = facts.bubblewrap_timed_out->count();
    return std::string(kBubblewrapProgram) + " did not finish within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  }
  if (!facts.bubblewrap_started || !facts.bubblewrap_succeeded) {
    std::string why = std::string(kBubblewrapProgram) +
                      (facts.bubblewrap_started ? " cannot make a sandbox here"
                                                : " cannot be run (install bubblewrap)");
    if (auto detail = first_line(facts.bubblewrap_error); !detail.empty())
      why += ": " + detail;
    return why;
  }
  if (!facts.dbus_proxy_found)
    return std::string(kDbusProxyProgram) + " is missing (install xdg-dbus-proxy)";
  return std::nullopt;
}

std::string sandbox_unavailable_line(const std::string& why) {
  return "web content runs without a sandbox: " + why;
}

std::string sandbox_notice(const std::optional<std::string>& why) {
  if (!why)
    return tr("Web content runs without a sandbox: this build does not use one.");
  // The reason is the system's own words (bwrap's, the engine's variable), kept as they are.
  return translation::substitute(
      // TRANSLATORS: {why} is a technical reason in English, such as bwrap's own error.
      tr("Web content runs without a sandbox: {why}."), "why", *why);
}

SandboxProbe::SandboxProbe(std::chrono::milliseconds limit, std::vector<std::string> command)
    : m_deadline(std::chrono::steady_clock::now() + limit), m_limit(limit) {
  const char* disabled = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  // The engine's own test: exactly "1" turns its sandbox off.
  m_facts.disabled_by_environment = disabled && std::string_view(disabled) == "1";
  m_facts.dbus_proxy_found = ::access(kDbusProxyProgram, X_OK) == 0;
  if (m_facts.disabled_by_environment)
    return;
  // The namespaces the engine's own check asks for (new user, pid, network, ipc, uts and cgroup
  // namespaces, a private /proc and /dev), with nothing else to do. About 10 ms; nobody waits
  // for it until the first web context is made.
  if (command.empty())
    command = {kBubblewrapProgram,
               "--die-with-parent",
               "--ro-bind",
               "/",
               "/",
               "--proc",
               "/proc",
               "--dev",
               "/dev",
               "--unshare-all",
               "true"};
  std::vector<char*> argv;
  for (auto& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  int complaint[2];
  if (::pipe2(complaint, O_CLOEXEC) != 0) {
    m_facts.bubblewrap_error = std::strerror(errno);
    return;
  }
  // Standard output goes nowhere, standard error into the pipe; nothing else is inherited.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, complaint[1], STDERR_FILENO);
  const int error = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(complaint[1]);
  if (error != 0) {
    m_pid = -1;
    ::close(complaint[0]);
    m_facts.bubblewrap_error = std::strerror(error);
    return;
  }
  m_complaint_fd = complaint[0];
}

SandboxProbe::~SandboxProbe() {
  stop();
}

bool SandboxProbe::wait(int interrupt) {
  if (m_done)
    return true;
  bool gave_up = false;
  // bwrap's standard error until it closes (bwrap has ended, or left it to a child that the
  // limit ends), or until the limit or the interrupt.
  while (m_complaint_fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      gave_up = true;
      break;
    }
    pollfd fds[2] = {{m_complaint_fd, POLLIN, 0}, {interrupt, POLLIN, 0}};
    const int ready = ::poll(fds, interrupt >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
      break;
    if (ready <= 0)
      continue;
    if (interrupt >= 0 && (fds[1].revents & POLLIN))
      return false;  // the probe goes on
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[512];
      const ssize_t n = ::read(m_complaint_fd, buffer, sizeof buffer);
      if (n > 0) {
        // The first lines say why; a chatty program cannot make the probe hold much.
        if (m_complaint.size() < 4096)
          m_complaint.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(std::exchange(m_complaint_fd, -1));
      }
    }
  }
  m_done = true;
  if (m_pid < 0) {
    m_unavailable = sandbox_unavailable(m_facts);
    return true;
  }
  m_facts.bubblewrap_started = true;
  int status = 0;
  pid_t ended = 0;
  // Its standard error closed: bwrap is ending. Waited for until the limit, like the reading.
  while (!gave_up && (ended = ::waitpid(m_pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= m_deadline) {
      gave_up = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (gave_up) {
    stop();
    m_facts.bubblewrap_timed_out = m_limit;
  } else {
    m_pid = -1;
    m_facts.bubblewrap_succeeded = ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_facts.bubblewrap_error = m_complaint;
  }
  m_unavailable = sandbox_unavailable(m_facts);
  return true;
}

void SandboxProbe::stop() {
  // It must not go on running beside the application.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }
  if (m_complaint_fd >= 0)
    ::close(std::exchange(m_complaint_fd, -1));
}

const std::optional<std::string>& SandboxProbe::unavailable() {
  wait();
  return m_unavailable;
}

}  // namespace cadenzo::platform::gtk
