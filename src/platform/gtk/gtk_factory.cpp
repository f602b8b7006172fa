#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_platform.hpp"
#include "platform/platform_factory.hpp"

namespace cadenzo::platform {

std::unique_ptr<Platform> make_platform(int& argc, char**& argv) {
  auto platform = gtk::GtkPlatform::create(argc, argv);
  if (!platform) {
    // The event loop cannot be created: a fatal start-up error.
    std::fprintf(stderr, "error while running orrin application: %s\n",
                 platform.error().message.c_str());
    std::exit(101);
  }
  return std::move(platform).value();
}

}  // namespace cadenzo::platform
