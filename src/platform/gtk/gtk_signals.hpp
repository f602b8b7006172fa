#pragma once

// The session's and the terminal's requests to end the process (SIGTERM, SIGINT, SIGHUP) as the
// system's quit request. Signal handlers may do almost nothing safely, so GLib's own handler only
// wakes the main loop, and the request is handled there like any other happening.

#include <glib.h>

#include <functional>
#include <vector>

namespace cadenzo::platform::gtk {

class TerminationSignals {
 public:
  // Main thread. From now on each of the signals calls `on_request` from the GTK main loop
  // instead of ending the process.
  explicit TerminationSignals(std::function<void()> on_request);
  // Main thread. The signals end the process again, as they do by default.
  ~TerminationSignals();

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static gboolean on_signal(gpointer self);

  std::function<void()> m_on_request;
  std::vector<guint> m_sources;
};

}  // namespace cadenzo::platform::gtk
