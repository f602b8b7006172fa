#include "platform/gtk/gtk_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace cadenzo::platform::gtk {

namespace {

// The pipe the handler writes to: [0] is read by the loop, [1] written by the handler.
int g_noted[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // Non-blocking: a full pipe already says that a request is waiting.
  (void)!::write(g_noted[1], &byte, 1);
  errno = saved;
}

}  // namespace

void TerminationSignals::install() {
  if (g_noted[0] >= 0)
    return;
  if (::pipe2(g_noted, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_noted[0] = g_noted[1] = -1;
    return;  // the signals keep their default: they end the process
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(number, &action, nullptr);
}

int TerminationSignals::noted_fd() {
  return g_noted[0];
}

TerminationSignals::TerminationSignals(std::function<void()> on_request)
    : m_on_request(std::move(on_request)) {
  install();
  if (g_noted[0] >= 0)
    m_source = g_unix_fd_add(g_noted[0], G_IO_IN, &TerminationSignals::on_noted, this);
}

TerminationSignals::~TerminationSignals() {
  // The handler stays: a signal from now on, while the application winds down, is the same
  // request again, and it is ending already.
  if (m_source)
    g_source_remove(m_source);
}

gboolean TerminationSignals::on_noted(gint fd, GIOCondition, gpointer self) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  static_cast<TerminationSignals*>(self)->m_on_request();
  return G_SOURCE_CONTINUE;
}

}  // namespace cadenzo::platform::gtk
