#include "app/modules.hpp"

#include "app/app.hpp"
#include "bridge/command_channel.hpp"
#include "commands/modules.hpp"

namespace cadenzo::app {

std::vector<std::unique_ptr<bridge::Module>> command_modules() {
  std::vector<std::unique_ptr<bridge::Module>> modules;
  modules.push_back(commands::make_path_module());
  modules.push_back(commands::make_event_module());
  modules.push_back(commands::make_window_module());
  modules.push_back(commands::make_webview_module());
  modules.push_back(commands::make_app_module());
  modules.push_back(commands::make_resources_module());
  modules.push_back(commands::make_image_module());
  modules.push_back(commands::make_menu_module());
  return modules;
}

std::unique_ptr<bridge::Module> channel_data_module(App& app) {
  return std::make_unique<bridge::ChannelDataModule>(app.channel_data_queue());
}

}  // namespace cadenzo::app
