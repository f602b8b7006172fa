#include "platform/gtk/gtk_sandbox.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/ascii.hpp"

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

SandboxProbe::SandboxProbe() {
  const char* disabled = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  // The engine's own test: exactly "1" turns its sandbox off.
  m_facts.disabled_by_environment = disabled && std::string_view(disabled) == "1";
  m_facts.dbus_proxy_found = ::access(kDbusProxyProgram, X_OK) == 0;
  if (m_facts.disabled_by_environment)
    return;
  // The namespaces the engine's own check asks for (new user, pid, network, ipc, uts and cgroup
  // namespaces, a private /proc and /dev), with nothing else to do. About 10 ms; nobody waits
  // for it until the first web context is made.
  GError* error = nullptr;
  m_bubblewrap =
      g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                     G_SUBPROCESS_FLAGS_STDERR_PIPE),
                       &error, kBubblewrapProgram, "--die-with-parent", "--ro-bind", "/", "/",
                       "--proc", "/proc", "--dev", "/dev", "--unshare-all", "true", nullptr);
  if (!m_bubblewrap) {
    m_facts.bubblewrap_error = error ? error->message : "";
    g_clear_error(&error);
  }
}

SandboxProbe::~SandboxProbe() {
  if (m_bubblewrap) {
    g_subprocess_force_exit(m_bubblewrap);
    g_object_unref(m_bubblewrap);
  }
}

const std::optional<std::string>& SandboxProbe::unavailable() {
  if (m_done)
    return m_unavailable;
  m_done = true;
  if (m_bubblewrap) {
    m_facts.bubblewrap_started = true;
    char* complaint = nullptr;
    GError* error = nullptr;
    if (g_subprocess_communicate_utf8(m_bubblewrap, nullptr, nullptr, nullptr, &complaint,
                                      &error)) {
      m_facts.bubblewrap_succeeded = g_subprocess_get_successful(m_bubblewrap);
      m_facts.bubblewrap_error = complaint ? complaint : "";
    } else {
      m_facts.bubblewrap_error = error ? error->message : "";
    }
    g_free(complaint);
    g_clear_error(&error);
    g_clear_object(&m_bubblewrap);
  }
  m_unavailable = sandbox_unavailable(m_facts);
  return m_unavailable;
}

}  // namespace cadenzo::platform::gtk
