#include "platform/gtk/gtk_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

namespace cadenzo::platform::gtk {

TerminationSignals::TerminationSignals(std::function<void()> on_request)
    : m_on_request(std::move(on_request)) {
  for (int number : {SIGTERM, SIGINT, SIGHUP})
    m_sources.push_back(g_unix_signal_add(number, &TerminationSignals::on_signal, this));
}

TerminationSignals::~TerminationSignals() {
  // GLib puts the default disposition back once the last source of a signal is gone.
  for (guint source : m_sources)
    g_source_remove(source);
}

gboolean TerminationSignals::on_signal(gpointer self) {
  // Kept: a second signal while the application winds down is the same request again.
  static_cast<TerminationSignals*>(self)->m_on_request();
  return G_SOURCE_CONTINUE;
}

}  // namespace cadenzo::platform::gtk
