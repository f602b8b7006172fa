// The argument readers of one command module, through the path a page's command takes: the
// `ipc` scheme, the command channel's checks, dispatch, the module's handler and its answer.
// Built once per module; CADENZO_FUZZ_MODULE names it.
//
// The input is the command's own name (one of the module's table), a newline, and the JSON body.
// Each input runs against a freshly started application on the headless platform, so that an
// input's outcome never depends on the ones before it (a crash reproduces from its input alone).

#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.hpp"
#include "app/core_modules.hpp"
#include "bridge/module.hpp"
#include "commands/core_modules.hpp"
#include "commands/image.hpp"
#include "platform/headless/headless_platform.hpp"

#ifndef CADENZO_FUZZ_MODULE
#error "CADENZO_FUZZ_MODULE names the module under test"
#endif

namespace {

using namespace cadenzo;
using namespace std::chrono_literals;

constexpr std::string_view kModule = CADENZO_FUZZ_MODULE;

std::unique_ptr<bridge::Module> module_under_test() {
  if (kModule == "path")
    return commands::make_path_module();
  if (kModule == "image")
    return commands::make_image_module();
  if (kModule == "resources")
    return commands::make_resources_module();
  if (kModule == "event")
    return commands::make_event_module();
  std::abort();
}

// The commands of the module that read arguments; the others are answered without a look at
// the body.
const std::vector<bridge::Command>& command_table() {
  static const auto table = module_under_test()->commands();
  return table;
}

bool is_command(std::string_view name) {
  for (const auto& command : command_table())
    if (command.name == name && command.mode != bridge::CommandMode::NotProvided)
      return true;
  return false;
}

// A started application with its main window, as the modules test builds it.
struct Harness {
  Harness() {
    app = std::make_unique<app::App>(platform, config::build_compiled_in_context().value(),
                                     app::AppHooks{}, "key",
                                     app::Environment{{}, "/tmp/cadenzo-fuzz/MacOS/cadenzo"});
    if (!app->start(app::core_modules_before_shared_state(), app::channel_data_module(*app)).ok())
      std::abort();
    platform.pump();
    webview = platform.webview_ids(platform.window_ids().front()).front();
  }

  std::optional<platform::SchemeResponse> call(const std::string& command, std::string_view body) {
    platform::SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/plugin:" + std::string(kModule) + "%7C" + command;
    request.headers = {{"Content-Type", "application/json"},
                       {"Orrin-Invoke-Key", "key"},
                       {"Origin", "orrin://localhost"},
                       {"Orrin-Callback", "1"},
                       {"Orrin-Error", "2"}};
    request.body.assign(body.begin(), body.end());
    auto answer = std::make_shared<std::optional<platform::SchemeResponse>>();
    platform.send_scheme_request(webview, "ipc", std::move(request),
                                 [answer](platform::SchemeResponse r) { *answer = std::move(r); });
    // Synchronous commands answer within the first pump; tasks answer from the worker pool.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    platform.pump();
    while (!*answer && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50us);
      platform.pump();
    }
    return *answer;
  }

  platform::headless::HeadlessPlatform platform;
  std::unique_ptr<app::App> app;
  platform::WebViewId webview = 0;
};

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

  Harness harness;
  auto answer = harness.call(command, body);
  // Every command the module provides answers every body, with a value or an error.
  if (!answer)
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
