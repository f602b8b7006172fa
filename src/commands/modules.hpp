#pragma once

// The command modules, each made in a file of its own (app_module.cpp, path_module.cpp, ...),
// and placeholders for the modules whose commands are granted but not built yet. The commands of
// app, path, resources and image are synchronous: they run inside dispatch and answer before
// dispatch returns. Those of event run as tasks, because an emission asks pages and native
// listeners for work of their own, and so do those of window, webview and menu, which go to the
// main thread and answer from there.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/module.hpp"

namespace cadenzo::commands {

inline constexpr const char* kShellVersion = "2.11.5";

// The package kind from the 27-character marker a packaging step may overwrite.
std::string bundle_type_from_marker(std::string_view marker);
// The marker as this program carries it.
std::string bundle_type_marker();

std::unique_ptr<bridge::Module> make_app_module();
std::unique_ptr<bridge::Module> make_path_module();
std::unique_ptr<bridge::Module> make_resources_module();
std::unique_ptr<bridge::Module> make_image_module();
// listen, unlisten, emit and emit_to over the runtime's event hub.
std::unique_ptr<bridge::Module> make_event_module();
// The 22 menu commands over the runtime's menu engine, and the hook that sends clicks to pages.
std::unique_ptr<bridge::Module> make_menu_module();
// Facts of windows, screens, the pointer and web views, read on the main thread from tasks.
std::unique_ptr<bridge::Module> make_window_module();
std::unique_ptr<bridge::Module> make_webview_module();
// A module named `name` whose table lists `granted` as not provided.
std::unique_ptr<bridge::Module> make_pending_module(std::string name,
                                                    std::vector<std::string> granted);

}  // namespace cadenzo::commands
