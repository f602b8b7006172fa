// Cadenzo desktop: one window, labelled main, showing the Cadenzo web service.

#include "app/entry.hpp"
#include "base/startup_trace.hpp"
#include "config/config.hpp"
#include "platform/platform_factory.hpp"

int main(int argc, char** argv) {
  cadenzo::startup_trace::mark("main");
  auto platform =
      cadenzo::platform::make_platform(argc, argv, cadenzo::config::app_config().identifier);
  return cadenzo::app::run_application(*platform, argc, argv);
}
