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
// in a build configured to require the sandbox, start-up fails with that line.

#include <gio/gio.h>

#include <optional>
#include <string>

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
};

// Why the sandbox cannot be used, or nullopt when it can.
std::optional<std::string> sandbox_unavailable(const SandboxFacts& facts);

// The one line standard error carries when web content runs without the sandbox (or, when the
// sandbox is required, the line start-up fails with).
std::string sandbox_unavailable_line(const std::string& why);

// Runs bwrap once, from construction, without waiting for it.
class SandboxProbe {
 public:
  SandboxProbe();
  ~SandboxProbe();
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  // Waits for the probe the first time; nullopt when the sandbox can be used.
  const std::optional<std::string>& unavailable();

 private:
  SandboxFacts m_facts;
  GSubprocess* m_bubblewrap = nullptr;
  std::optional<std::string> m_unavailable;
  bool m_done = false;
};

}  // namespace cadenzo::platform::gtk
