// A program built from the same core as cadenzo, on the headless platform, whose start-up can be
// made to fail in each of the ways the process reports. Used by process_test.cpp.
//
//   cadenzo_test_app setup-fails | context-fails | init-fails | close-main

#include <cstdio>
#include <string>

#include "app/entry.hpp"
#include "platform/headless/headless_platform.hpp"

using namespace cadenzo;

namespace {

class FailingModule final : public app::Module {
 public:
  std::string_view name() const override { return "window"; }
  Result<void> initialize() override { return make_error("window module refused"); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  platform::headless::HeadlessPlatform platform;
  app::EntryOptions options;
  if (mode == "setup-fails") {
    options.hooks.setup = [](app::App&) -> Result<void> { return make_error("the disk is full"); };
  } else if (mode == "context-fails") {
    options.make_context = []() -> Result<config::AppContext> { return make_error("broken"); };
  } else if (mode == "init-fails") {
    options.command_modules = [](app::App&) {
      std::vector<std::unique_ptr<app::Module>> modules;
      modules.push_back(std::make_unique<FailingModule>());
      return modules;
    };
  } else if (mode == "close-main") {
    options.hooks.setup = [&platform](app::App& app) -> Result<void> {
      platform.click_close(app.windows().get("main")->native_id());
      return {};
    };
    options.hooks.run_handler = [](app::App&, const app::RunEvent& event) {
      if (std::holds_alternative<app::run_event::Exit>(event))
        std::printf("exit event\n");
    };
  } else {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  return app::run_application(platform, argc, argv, std::move(options));
}
