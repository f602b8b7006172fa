#pragma once

// The process entry shared by the shipped program and the test programs: start-up in its fixed
// order, the event loop, and the process exit status (0, or 101 after a fatal start-up error,
// whose one line goes to standard error).

#include <functional>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "app/modules.hpp"

namespace cadenzo::app {

// A fresh per-process invoke key: 16 bytes from the OS random source, Z85-encoded.
Result<std::string> make_invoke_key();

struct EntryOptions {
  // Builds the application context; runs on its own thread with an 8 MiB stack.
  std::function<Result<config::AppContext>()> make_context = config::build_compiled_in_context;
  AppHooks hooks;
  // The command modules in their registration order, and the channel-data module registered
  // after them, each made with the application's services; test programs add or swap modules.
  std::function<std::vector<std::unique_ptr<Module>>(App&)> command_modules = app::command_modules;
  std::function<std::unique_ptr<Module>(App&)> channel_data_module = app::channel_data_module;
  // Draws the per-process invoke key. Test programs that play a page without the bridge swap in
  // a known key; the shipped program always draws a fresh one.
  std::function<Result<std::string>()> make_invoke_key = app::make_invoke_key;
};

// Returns the process exit status. The platform must have been created on this thread.
int run_application(platform::Platform& platform, int argc, char** argv, EntryOptions options = {});

}  // namespace cadenzo::app
