#pragma once

// What command modules may reach of the running application. The application puts it together;
// the modules see only these services, so that nothing below the application depends on how
// start-up, the loop and the windows are put together.

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/main_thread.hpp"
#include "bridge/page_scripts.hpp"
#include "config/context.hpp"
#include "platform/platform.hpp"
#include "shell/menu.hpp"
#include "shell/resource_table.hpp"
#include "shell/window.hpp"

namespace cadenzo::bridge {

// The process as it was started.
struct Environment {
  std::vector<std::string> args;
  std::string executable_path;
};

// The application's services, each an object of its own with its own rules for threads. A module
// takes the ones it uses when it is initialised and keeps only those.
struct Runtime {
  // Any thread; fixed after start-up.
  const config::AppContext& context;
  const Environment& environment;
  platform::Platform& platform;

  // Any thread: the registries and tables carry their own locks.
  shell::WindowRegistry& windows;
  shell::WebViewRegistry& webviews;
  shell::ResourceTable& resources;
  const std::shared_ptr<ChannelDataQueue>& channel_data;
  // Any thread: page and native listeners, and emissions to them.
  EventHub& events;
  // Any thread: the menu engine carries its own operations to the main thread.
  shell::MenuEngine& menus;
  // Any thread: scripts into pages, in request order.
  PageScripts& scripts;
  // Any thread: work for the main thread, bound to the application's life.
  MainThread& main_thread;
};

}  // namespace cadenzo::bridge
