#include "base/fatal.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/platform_factory.hpp"

namespace cadenzo::platform {

std::unique_ptr<Platform> make_platform(int& argc, char**& argv) {
  auto platform = gtk::GtkPlatform::create(argc, argv);
  // Without an event loop there is no application: a fatal start-up error.
  if (!platform)
    exit_fatal("error while running orrin application: " + platform.error().message);
  return std::move(platform).value();
}

}  // namespace cadenzo::platform
