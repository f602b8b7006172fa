#include "app/core_modules.hpp"

#include "app/app.hpp"
#include "bridge/command_channel.hpp"
#include "commands/core_modules.hpp"

namespace cadenzo::app {

std::vector<std::unique_ptr<bridge::Module>> core_modules_before_shared_state() {
  std::vector<std::unique_ptr<bridge::Module>> modules;
  modules.push_back(commands::make_path_module());
  modules.push_back(commands::make_event_module());
  modules.push_back(commands::make_window_module());
  modules.push_back(commands::make_webview_module());
  modules.push_back(commands::make_app_module());
  modules.push_back(commands::make_resources_module());
  modules.push_back(commands::make_image_module());
  modules.push_back(commands::make_pending_module("menu", {"new",
                                                           "append",
                                                           "prepend",
                                                           "insert",
                                                           "remove",
                                                           "remove_at",
                                                           "items",
                                                           "get",
                                                           "popup",
                                                           "create_default",
                                                           "set_as_app_menu",
                                                           "set_as_window_menu",
                                                           "text",
                                                           "set_text",
                                                           "is_enabled",
                                                           "set_enabled",
                                                           "set_accelerator",
                                                           "set_as_windows_menu_for_nsapp",
                                                           "set_as_help_menu_for_nsapp",
                                                           "is_checked",
                                                           "set_checked",
                                                           "set_icon"}));
  return modules;
}

std::unique_ptr<bridge::Module> channel_data_module(App& app) {
  return std::make_unique<bridge::ChannelDataModule>(app.channel_data_queue());
}

}  // namespace cadenzo::app
