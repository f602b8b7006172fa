#pragma once

// One running instance per user session: the program registers its application id on the
// session bus through GApplication. A later launch finds the name taken, hands its activation (or
// the URLs it was given) to the running instance and ends; the running instance hears them as a
// reopen or as URLs to open. Without a session bus every launch runs on its own.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cadenzo::platform::gtk {

class ApplicationInstance {
 public:
  // Registers `application_id` (a valid D-Bus name) on the session bus, if there is one. Call
  // before GTK is initialised: the id also becomes the program name, which X11 window classes and
  // Wayland application ids are made from, so that launchers match windows to the desktop entry.
  static std::unique_ptr<ApplicationInstance> claim(const std::string& application_id);
  ~ApplicationInstance();
  ApplicationInstance(const ApplicationInstance&) = delete;
  ApplicationInstance& operator=(const ApplicationInstance&) = delete;

  const std::string& id() const { return m_id; }
  // Another process of the same id runs already.
  bool is_remote() const;
  // For a remote instance: asks the running instance to present itself, or to open `urls` when
  // there are any, and waits until the request has left this process.
  void forward(const std::vector<std::string>& urls);

  // For the running instance; called on the main thread from the loop.
  std::function<void()> on_activate;
  std::function<void(const std::vector<std::string>&)> on_open;

 private:
  explicit ApplicationInstance(std::string id) : m_id(std::move(id)) {}
  static void activated(GApplication*, gpointer self);
  static void opened(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);

  std::string m_id;
  GApplication* m_application = nullptr;
};

}  // namespace cadenzo::platform::gtk
