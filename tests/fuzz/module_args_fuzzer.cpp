// The argument readers of one command module, through the path a page's command takes: the
// `ipc` scheme, the command channel's checks, dispatch, the module's handler and its answer.
// Built once per module; CADENZO_FUZZ_MODULE names it.
//
// The input is the command's own name (one of the module's table), a newline, and the JSON body.
// Each input runs against a freshly started application on the headless platform, so that an
// input's outcome never depends on the ones before it (a crash reproduces from its input alone).

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/headless_app.hpp"
#include "bridge/module.hpp"
#include "commands/image.hpp"
#include "commands/modules.hpp"

#ifndef CADENZO_FUZZ_MODULE
#error "CADENZO_FUZZ_MODULE names the module under test"
#endif

namespace {

using namespace cadenzo;

constexpr std::string_view kModule = CADENZO_FUZZ_MODULE;

// The module under test, over the services of `app`.
std::unique_ptr<bridge::Module> module_under_test(app::App& app) {
  if (kModule == "path")
    return commands::make_path_module(app.context(), app.environment(), app.platform());
  if (kModule == "image")
    return commands::make_image_module(app.webviews());
  if (kModule == "resources")
    return commands::make_resources_module(app.windows(), app.webviews(), app.resources());
  if (kModule == "event")
    return commands::make_event_module(app.events());
  std::abort();
}

// The commands of the module that read arguments; the others are answered without a look at
// the body. Only names and modes are kept: the handlers belong to a module made for the purpose.
const std::vector<bridge::Command>& command_table() {
  static const auto table = [] {
    harness::HeadlessApp headless({.environment = {{}, "/tmp/cadenzo-fuzz/MacOS/cadenzo"}});
    if (!headless.started.ok())
      std::abort();
    return module_under_test(*headless.app)->commands();
  }();
  return table;
}

bool is_command(std::string_view name) {
  for (const auto& command : command_table())
    if (command.name == name && command.mode != bridge::CommandMode::NotProvided)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Folders the path module resolves come from the environment; keep them fixed.
  ::setenv("HOME", "/tmp/cadenzo-fuzz-home", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos)
    return 0;
  const std::string command(input.substr(0, newline));
  const std::string_view body = input.substr(newline + 1);
  if (!is_command(command))
    return 0;

  harness::HeadlessApp headless({.environment = {{}, "/tmp/cadenzo-fuzz/MacOS/cadenzo"}});
  if (!headless.started.ok())
    std::abort();
  // Every command the module provides answers every body, with a value or an error.
  if (!headless.call("plugin:" + std::string(kModule) + "%7C" + command, std::string(body)).arrived)
    std::abort();

  if constexpr (kModule == "image") {
    // Image descriptions (window icons, menu icons) are read by the same module's helper.
    try {
      auto description = Json::parse(body.begin(), body.end());
      shell::ResourceTable table;
      table.add(std::make_shared<commands::Image>(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1));
      (void)commands::image_from_description(description, table);
    } catch (const Json::exception&) {
    }
  }
  return 0;
}
