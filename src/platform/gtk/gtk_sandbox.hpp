#pragma once

// Web content runs in WebKitGTK's bubblewrap sandbox: the web process gets namespaces of its own
// and sees only the system folders and what the engine binds in, never the user's files.
//
// WebKitGTK cannot report a sandbox it failed to set up. It launches the web process through
// bwrap, and when bwrap is missing or cannot make its namespaces (a container without user
// namespaces), or xdg-dbus-proxy cannot start, it ends the whole program with a g_error()
// (SIGTRAP, status 133): "Unable to spawn a new child process", "readPIDFromPeer: Unexpected
// short read from PID socket", "Failed to fully launch dbus-proxy". So the program finds out
// first, the way the engine would: it runs bwrap once with the namespaces the engine asks for,
// on a process of its own started with the platform, and turns the sandbox on only when that
// worked. Otherwise web content runs unsandboxed and standard error says why, in one line, or,
// in a build configured to require the sandbox, start-up fails with that line. A bwrap that does
// not finish within a few seconds counts as one that cannot make a sandbox: start-up goes on
// rather than hang, and the engine, which would wait for it without end, never runs it.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cadenzo::platform::gtk {

// The programs the engine runs for the sandbox. WebKitGTK has their paths compiled in (its
// build's BWRAP_EXECUTABLE and DBUS_PROXY_EXECUTABLE; Debian's are these) and never looks them up
// on PATH.
inline constexpr const char kBubblewrapProgram[] = "/usr/bin/bwrap";
inline constexpr const char kDbusProxyProgram[] = "/usr/bin/xdg-dbus-proxy";

// What the probe found.
struct SandboxFacts {
  bool disabled_by_environment = false;  // WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  bool dbus_proxy_found = false;         // kDbusProxyProgram is executable
  bool bubblewrap_started = false;       // kBubblewrapProgram could be run
  bool bubblewrap_succeeded = false;     // and made its sandbox
  std::string bubblewrap_error;          // its standard error (or why it could not run)
  // How long it was given, when it had not finished by then.
  std::optional<std::chrono::milliseconds> bubblewrap_timed_out;
};

// Why the sandbox cannot be used, or nullopt when it can.
std::optional<std::string> sandbox_unavailable(const SandboxFacts& facts);

// The one line standard error carries when web content runs without the sandbox (or, when the
// sandbox is required, the line start-up fails with).
std::string sandbox_unavailable_line(const std::string& why);

// How long the probe may take, counted from its start. bwrap takes about 10 ms; this leaves room
// for a machine busy starting other programs.
inline constexpr std::chrono::milliseconds kSandboxProbeLimit{5000};

// The one line the About panel's details carry when web content runs without the sandbox, for
// the user who never reads a terminal: `why` it cannot be made, or, without it, that the build
// does not use it. The user-visible texts of the sandbox, kept together for translation.
std::string sandbox_notice(const std::optional<std::string>& why);

// Runs bwrap once, from construction, without waiting for it. Started with posix_spawn, which
// costs the caller a fraction of a millisecond, so that start-up can begin with it; GIO's
// subprocess took about 8 ms of the main thread here, on the way to the first page.
class SandboxProbe {
 public:
  // `command` stands in for the bwrap command line (tests); `limit` counts from now.
  explicit SandboxProbe(std::chrono::milliseconds limit = kSandboxProbeLimit,
                        std::vector<std::string> command = {});
  ~SandboxProbe();
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  // Waits for the probe the first time, until it is done or its limit has passed, whichever
  // comes first, and stops early when `interrupt` (a descriptor; -1 for none) becomes readable.
  // False when it stopped for `interrupt`: the answer is not known yet. No main loop runs
  // meanwhile.
  bool wait(int interrupt = -1);
  // Waits (without an interrupt) the first time; nullopt when the sandbox can be used.
  const std::optional<std::string>& unavailable();

 private:
  // Ends bwrap, if it still runs, and collects it.
  void stop();

  SandboxFacts m_facts;
  pid_t m_pid = -1;
  int m_complaint_fd = -1;  // bwrap's standard error, until it is closed
  std::string m_complaint;
  std::chrono::steady_clock::time_point m_deadline;
  std::chrono::milliseconds m_limit;
  std::optional<std::string> m_unavailable;
  bool m_done = false;
};

}  // namespace cadenzo::platform::gtk
