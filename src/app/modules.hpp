#pragma once

// The application's command modules in their registration order.

#include <memory>
#include <vector>

#include "bridge/module.hpp"

namespace cadenzo::app {

class App;

// The eight command modules in their registration order (path, event, window, webview, app,
// resources, image, menu), each made with the services of `app` it calls.
std::vector<std::unique_ptr<bridge::Module>> command_modules(App& app);
// The channel-data module, registered after them: it serves the App's channel-data queue.
std::unique_ptr<bridge::Module> channel_data_module(App& app);

}  // namespace cadenzo::app
