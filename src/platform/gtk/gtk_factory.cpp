#include <algorithm>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/startup_trace.hpp"
#include "platform/gtk/gtk_engine_settings.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_signals.hpp"
#include "platform/platform_factory.hpp"

namespace cadenzo::platform {

std::unique_ptr<Platform> make_platform(int& argc, char**& argv,
                                        const std::string& application_id) {
  // First: a quit request by signal from now on is kept for the loop (gtk_signals.hpp).
  gtk::TerminationSignals::install();
  // Before claiming the instance, which starts GLib's D-Bus thread.
  gtk::prepare_engine_environment();
  auto instance = gtk::ApplicationInstance::claim(application_id);
  startup_trace::mark("single instance claimed");
  if (instance->is_remote()) {
    // A second launch: the running instance presents its window, or opens the URLs given here,
    // and this process has nothing more to do. Nothing of the application exists yet.
    instance->forward(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    std::exit(0);
  }
  auto platform = gtk::GtkPlatform::create(argc, argv, std::move(instance));
  // Without an event loop there is no application: a fatal start-up error.
  if (!platform)
    exit_fatal("error while running orrin application: " + platform.error().message);
  return std::move(platform).value();
}

}  // namespace cadenzo::platform
