#include "platform/gtk/gtk_sandbox.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <cstdlib>
#include <string_view>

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
    : m_deadline(std::chrono::steady_clock::now() + limit),
      m_limit(limit),
      m_context(g_main_context_new()),
      m_cancellable(g_cancellable_new()) {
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
  std::vector<const gchar*> argv;
  for (const auto& word : command)
    argv.push_back(word.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  m_bubblewrap = g_subprocess_newv(argv.data(),
                                   static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                 G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                   &error);
  if (!m_bubblewrap) {
    m_facts.bubblewrap_error = error ? error->message : "";
    g_clear_error(&error);
  }
}

SandboxProbe::~SandboxProbe() {
  if (m_bubblewrap) {
    g_main_context_push_thread_default(m_context);
    stop();
    g_main_context_pop_thread_default(m_context);
    g_object_unref(m_bubblewrap);
  }
  if (m_waiting) {
    g_free(m_waiting->complaint);
    g_clear_error(&m_waiting->error);
  }
  g_object_unref(m_cancellable);
  g_main_context_unref(m_context);
}

namespace {

void on_communicated(GObject* process, GAsyncResult* result, gpointer data) {
  auto* waiting = static_cast<SandboxProbe::Waiting*>(data);
  waiting->finished = true;
  if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(process), result, nullptr,
                                           &waiting->complaint, &waiting->error))
    waiting->succeeded = g_subprocess_get_successful(G_SUBPROCESS(process));
}

gboolean on_limit(gpointer data) {
  static_cast<SandboxProbe::Waiting*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

gboolean on_interrupt(gint, GIOCondition, gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool SandboxProbe::wait(int interrupt) {
  if (m_done)
    return true;
  if (!m_bubblewrap) {
    m_done = true;
    m_unavailable = sandbox_unavailable(m_facts);
    return true;
  }
  // A context of our own: the application's loop, whose sources may expect a state that
  // start-up has not reached, does not run while start-up waits here.
  g_main_context_push_thread_default(m_context);
  if (!m_waiting) {
    m_waiting = std::make_unique<Waiting>();
    g_subprocess_communicate_utf8_async(m_bubblewrap, nullptr, m_cancellable, on_communicated,
                                        m_waiting.get());
  }
  Waiting& waiting = *m_waiting;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      m_deadline - std::chrono::steady_clock::now());
  GSource* limit =
      g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, left.count())));
  g_source_set_callback(limit, on_limit, &waiting, nullptr);
  g_source_attach(limit, m_context);
  GSource* watch = nullptr;
  bool interrupted = false;
  if (interrupt >= 0) {
    watch = g_unix_fd_source_new(interrupt, G_IO_IN);
    g_source_set_callback(watch, G_SOURCE_FUNC(on_interrupt), &interrupted, nullptr);
    g_source_attach(watch, m_context);
  }
  while (!waiting.finished && !waiting.timed_out && !interrupted)
    g_main_context_iteration(m_context, TRUE);
  g_source_destroy(limit);
  g_source_unref(limit);
  if (watch) {
    g_source_destroy(watch);
    g_source_unref(watch);
  }
  const bool gave_up = !waiting.finished && waiting.timed_out;
  if (gave_up)
    stop();
  g_main_context_pop_thread_default(m_context);
  if (!waiting.finished)
    return false;  // interrupted: the probe goes on

  m_done = true;
  m_facts.bubblewrap_started = true;
  if (gave_up) {
    m_facts.bubblewrap_timed_out = m_limit;
  } else if (!waiting.error) {
    m_facts.bubblewrap_succeeded = waiting.succeeded;
    m_facts.bubblewrap_error = waiting.complaint ? waiting.complaint : "";
  } else {
    m_facts.bubblewrap_error = waiting.error->message;
  }
  m_unavailable = sandbox_unavailable(m_facts);
  return true;
}

void SandboxProbe::stop() {
  // It must not go on running beside the application, nor report into a probe that has gone.
  g_cancellable_cancel(m_cancellable);
  g_subprocess_force_exit(m_bubblewrap);
  while (m_waiting && !m_waiting->finished)
    g_main_context_iteration(m_context, TRUE);
}

const std::optional<std::string>& SandboxProbe::unavailable() {
  wait();
  return m_unavailable;
}

}  // namespace cadenzo::platform::gtk
