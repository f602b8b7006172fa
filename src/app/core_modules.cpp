#include "app/core_modules.hpp"

#include "app/app.hpp"
#include "bridge/command_channel.hpp"
#include "commands/core_modules.hpp"

namespace cadenzo::app {

std::vector<std::unique_ptr<bridge::Module>> core_modules_before_shared_state() {
  std::vector<std::unique_ptr<bridge::Module>> modules;
  modules.push_back(commands::make_path_module());
  modules.push_back(commands::make_event_module());
  modules.push_back(
      commands::make_pending_module("window", {"get_all_windows",    "scale_factor",
                                               "inner_position",     "outer_position",
                                               "inner_size",         "outer_size",
                                               "is_fullscreen",      "is_minimized",
                                               "is_maximized",       "is_focused",
                                               "is_decorated",       "is_resizable",
                                               "is_maximizable",     "is_minimizable",
                                               "is_closable",        "is_visible",
                                               "is_enabled",         "title",
                                               "current_monitor",    "primary_monitor",
                                               "monitor_from_point", "available_monitors",
                                               "cursor_position",    "theme",
                                               "is_always_on_top",   "activity_name",
                                               "scene_identifier",   "internal_toggle_maximize"}));
  modules.push_back(commands::make_pending_module(
      "webview",
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}));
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
