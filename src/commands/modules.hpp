#pragma once

// The command modules, each made in a file of its own (app_module.cpp, path_module.cpp, ...),
// and placeholders for the modules whose commands are granted but not built yet. Each module is
// given the services it calls when it is made and keeps them as references. The commands of
// app, path, resources and image are synchronous: they run inside dispatch and answer before
// dispatch returns. Those of event run as tasks, because an emission asks pages and native
// listeners for work of their own, and so do those of window, webview and menu, which go to the
// main thread and answer from there.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/environment.hpp"
#include "bridge/events.hpp"
#include "bridge/main_thread.hpp"
#include "bridge/module.hpp"
#include "bridge/page_scripts.hpp"
#include "config/context.hpp"
#include "platform/platform.hpp"
#include "shell/menu.hpp"
#include "shell/resource_table.hpp"
#include "shell/window.hpp"

namespace cadenzo::commands {

inline constexpr const char* kShellVersion = "2.11.5";

// The package kind from the 27-character marker a packaging step may overwrite.
std::string bundle_type_from_marker(std::string_view marker);
// The marker as this program carries it.
std::string bundle_type_marker();

// The services must outlive every command the module starts (the application that owns them waits
// for its commands before it goes); the rules for threads are each service's own.
std::unique_ptr<bridge::Module> make_app_module(const config::AppContext& context);
std::unique_ptr<bridge::Module> make_path_module(const config::AppContext& context,
                                                 const bridge::Environment& environment,
                                                 const platform::Platform& platform);
std::unique_ptr<bridge::Module> make_resources_module(const shell::WindowRegistry& windows,
                                                      const shell::WebViewRegistry& webviews,
                                                      shell::ResourceTable& resources);
std::unique_ptr<bridge::Module> make_image_module(const shell::WebViewRegistry& webviews);
// listen, unlisten, emit and emit_to over the event hub.
std::unique_ptr<bridge::Module> make_event_module(bridge::EventHub& events);
// What the menu module calls: the menu engine, the windows and web views its commands name, the
// main thread its commands that show menus run on, and the road of click channels to pages.
struct MenuServices {
  const config::AppContext& context;
  const shell::WindowRegistry& windows;
  const shell::WebViewRegistry& webviews;
  shell::MenuEngine& menus;
  bridge::MainThread& main_thread;
  bridge::PageScripts& scripts;
  std::shared_ptr<bridge::ChannelDataQueue> channel_data;
};
// The 22 menu commands over the menu engine, and the hook that sends clicks to pages.
std::unique_ptr<bridge::Module> make_menu_module(MenuServices services);
// Facts of windows, screens, the pointer and web views, read on the main thread from tasks.
std::unique_ptr<bridge::Module> make_window_module(bridge::MainThread& main_thread,
                                                   const shell::WindowRegistry& windows,
                                                   const platform::Platform& platform);
std::unique_ptr<bridge::Module> make_webview_module(bridge::MainThread& main_thread,
                                                    const shell::WindowRegistry& windows,
                                                    const shell::WebViewRegistry& webviews);
// A module named `name` whose table lists `granted` as not provided.
std::unique_ptr<bridge::Module> make_pending_module(std::string name,
                                                    std::vector<std::string> granted);

}  // namespace cadenzo::commands
