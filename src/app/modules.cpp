#include "app/modules.hpp"

#include "app/app.hpp"
#include "bridge/command_channel.hpp"
#include "commands/modules.hpp"

namespace cadenzo::app {

std::vector<std::unique_ptr<bridge::Module>> command_modules(App& app) {
  std::vector<std::unique_ptr<bridge::Module>> modules;
  modules.push_back(commands::make_path_module(app.context(), app.environment(), app.platform()));
  modules.push_back(commands::make_event_module(app.events()));
  modules.push_back(commands::make_window_module(app.main_thread(), app.windows(), app.platform()));
  modules.push_back(
      commands::make_webview_module(app.main_thread(), app.windows(), app.webviews()));
  modules.push_back(commands::make_app_module(app.context()));
  modules.push_back(
      commands::make_resources_module(app.windows(), app.webviews(), app.resources()));
  modules.push_back(commands::make_image_module(app.webviews()));
  modules.push_back(
      commands::make_menu_module({app.context(), app.windows(), app.webviews(), app.menus(),
                                  app.main_thread(), app.scripts(), app.channel_data_queue()}));
  return modules;
}

std::unique_ptr<bridge::Module> channel_data_module(App& app) {
  return std::make_unique<bridge::ChannelDataModule>(app.channel_data_queue());
}

}  // namespace cadenzo::app
