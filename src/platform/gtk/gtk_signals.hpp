#pragma once

// The session's and the terminal's requests to end the process (SIGTERM, SIGINT, SIGHUP) as the
// system's quit request. Signal handlers may do almost nothing safely, so the handler only notes
// the request on a pipe, and the request is handled from the GTK main loop like any other
// happening. The handler is installed as the program starts, so that a request made at any
// point of start-up, before the loop runs or while start-up waits for something, is kept rather
// than ending the process with the signal's status.

#include <glib.h>

#include <functional>

namespace cadenzo::platform::gtk {

class TerminationSignals {
 public:
  // Main thread, as early as the program can; later calls do nothing. From now on the
  // signals are noted instead of ending the process.
  static void install();
  // Any thread. A descriptor that is readable once a signal has been noted (it is never read
  // from here: poll it); -1 before install().
  static int noted_fd();

  // Main thread. While it lives, each request, also one noted before it was made, calls
  // `on_request` from the GTK main loop. Installs the handler if that was not done yet.
  explicit TerminationSignals(std::function<void()> on_request);
  ~TerminationSignals();

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static gboolean on_noted(gint fd, GIOCondition condition, gpointer self);

  std::function<void()> m_on_request;
  guint m_source = 0;
};

}  // namespace cadenzo::platform::gtk
