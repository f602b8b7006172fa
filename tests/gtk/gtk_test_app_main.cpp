// cadenzo on the GTK layer with the window's URL swapped for the one given, for end-to-end
// tests against a local server. The shipped program keeps its compiled-in record.
//
//   cadenzo_gtk_test_app URL
//
// Prints one line per notable happening on standard output: "ready ...", "close-requested",
// "destroyed", "exit".

#include <cstdio>
#include <string>

#include "app/entry.hpp"
#include "platform/gtk/gtk_platform.hpp"

using namespace cadenzo;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cadenzo_gtk_test_app URL\n");
    return 2;
  }
  const std::string url = argv[1];
  auto platform = platform::gtk::GtkPlatform::create(argc, argv);
  if (!platform) {
    std::fprintf(stderr, "%s\n", platform.error().message.c_str());
    return 1;
  }
  app::EntryOptions options;
  options.make_context = [url]() -> Result<app::AppContext> {
    auto context = app::build_compiled_in_context();
    if (context)
      context->config.app.windows.front().url = {config::WebviewUrl::Kind::External, url};
    return context;
  };
  options.hooks.setup = [](app::App& app) -> Result<void> {
    auto facts = app.window_facts("main");
    auto window = app.windows().get("main");
    auto state = app.platform().window_state(window->native_id());
    say("ready title=" + state->title + " inner=" + std::to_string(facts->inner_size.width) + "x" +
        std::to_string(facts->inner_size.height) +
        " windows=" + std::to_string(app.windows().all().size()));
    return {};
  };
  options.hooks.run_handler = [](app::App&, const app::RunEvent& event) {
    if (std::holds_alternative<app::run_event::Exit>(event))
      say("exit");
    if (auto* window = std::get_if<app::run_event::WindowEvent>(&event)) {
      if (std::holds_alternative<shell::happening::CloseRequested>(window->happening))
        say("close-requested");
      if (std::holds_alternative<shell::happening::Destroyed>(window->happening))
        say("destroyed");
    }
  };
  return app::run_application(**platform, argc, argv, std::move(options));
}
