#pragma once

// The application's command modules in their registration order.

#include <memory>
#include <vector>

#include "bridge/module.hpp"

namespace cadenzo::app {

class App;

// The first eight core modules, registered before the shared state: path, event, window,
// webview, app, resources, image, menu.
std::vector<std::unique_ptr<bridge::Module>> core_modules_before_shared_state();
// The channel-data module, registered after the shared state it serves from.
std::unique_ptr<bridge::Module> channel_data_module(App& app);

}  // namespace cadenzo::app
