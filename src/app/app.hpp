#pragma once

// The application: puts the services together (main thread, page scripts, events, menus, windows,
// the command channel and the modules) and runs them. It is the platform's delegate for
// application-level happenings, which it turns into run events; the window service handles what
// happens to windows. Everything here runs on the main thread unless a method says otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/windows.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/environment.hpp"
#include "bridge/events.hpp"
#include "bridge/main_thread.hpp"
#include "bridge/module.hpp"
#include "bridge/page_scripts.hpp"
#include "config/context.hpp"
#include "platform/platform.hpp"
#include "shell/menu.hpp"
#include "shell/resource_table.hpp"
#include "shell/run_event.hpp"
#include "shell/window.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::app {

namespace run_event = shell::run_event;
using bridge::Environment;
using bridge::Module;
using bridge::ModuleRegistry;
using shell::RunEvent;

struct AppHooks {
  // Runs once during the ready event, after the configured windows exist.
  std::function<Result<void>(class App&)> setup;
  // Sees every run event after the framework and the modules.
  std::function<void(class App&, const RunEvent&)> run_handler;
  // Start-up scripts every page gets after the bridge's own, in order. The shipped program has
  // none; test programs stand in for engine features with them.
  std::vector<std::string> init_scripts;
};

// The platform's delegate; privately, it also tells the command channel who sent a request and
// gives the window service its run events and web-view handlers.
class App final : public platform::PlatformDelegate,
                  private bridge::CommandChannel::Senders,
                  private WindowService::Owner {
 public:
  App(platform::Platform& platform, config::AppContext context, AppHooks hooks,
      std::string invoke_key, Environment environment);
  ~App() override;

  // Builds and installs the default application menu, then registers the modules and runs their
  // initialisation hooks in order. A failure here means start-up failed; no window exists yet.
  // The modules are made beforehand with the services below that they call.
  Result<void> start(std::vector<std::unique_ptr<Module>> command_modules,
                     std::unique_ptr<Module> channel_data_module);

  // Runs the event loop until the application exits; then delivers the exit event and clears
  // the resource tables. Returns the exit code, or the error that stopped the application
  // (already formatted for standard error).
  Result<int> run();

  // The services that modules are made with, each an object of its own with its own rules for
  // threads. Any thread, fixed after start-up: the context, the environment, the platform's
  // reads. Any thread, behind their own locks: the registries and resource tables, the
  // channel-data queue, the event hub (listeners and emissions), the menu engine (which carries
  // its own operations to the main thread), page scripts (in request order) and the main thread's
  // road (work bound to the application's life). The window service is the main thread's alone.
  const config::AppContext& context() const { return m_context; }
  const Environment& environment() const { return m_environment; }
  platform::Platform& platform() { return m_platform; }
  shell::WindowRegistry& windows() { return m_windows; }
  shell::WebViewRegistry& webviews() { return m_webviews; }
  shell::ResourceTable& resources() { return m_resources; }
  const std::shared_ptr<bridge::ChannelDataQueue>& channel_data_queue() const {
    return m_channel_data;
  }
  bridge::EventHub& events() { return *m_events; }
  shell::MenuEngine& menus() { return *m_menus; }
  bridge::PageScripts& scripts() { return m_scripts; }
  bridge::MainThread& main_thread() { return m_main_thread; }
  WindowService& window_service() { return *m_window_service; }

  const std::string& invoke_key() const { return m_invoke_key; }
  ModuleRegistry& modules() { return m_modules; }
  bridge::CommandChannel& command_channel() { return *m_channel; }

  // For setup hooks and tests: the window service's calls.
  Result<std::shared_ptr<shell::Window>> create_window(const config::WindowConfig& record) {
    return m_window_service->create(record);
  }
  void destroy_window(const std::string& label) { m_window_service->destroy(label); }
  std::optional<shell::WindowFacts> window_facts(const std::string& label) const {
    return m_window_service->facts(label);
  }

  // Stops the application with a fatal error: the loop ends and run() returns `error`.
  void fail(Error error);

  // PlatformDelegate.
  void on_launch_finished() override;
  void on_resumed() override;
  void on_main_events_cleared() override;
  void on_terminate_requested() override;
  void on_reopen(bool has_visible_windows) override;
  void on_open_urls(const std::vector<std::string>& urls) override;

 private:
  // WindowService::Owner: run events go to the modules, then to the run handler.
  void deliver(const RunEvent& event) override;
  // WindowService::Owner: what the application's web views do with their schemes and script
  // messages.
  shell::WebView::Handlers webview_handlers() override;
  // CommandChannel::Senders.
  std::optional<bridge::WebViewLabels> labels(platform::WebViewId id) const override;

  platform::Platform& m_platform;
  config::AppContext m_context;
  AppHooks m_hooks;
  std::string m_invoke_key;
  Environment m_environment;
  ModuleRegistry m_modules;
  shell::WindowRegistry m_windows;
  shell::WebViewRegistry m_webviews;
  shell::ResourceTable m_resources;
  std::shared_ptr<bridge::ChannelDataQueue> m_channel_data;
  // Ended first when the application is taken apart: work bound to it is then told so.
  bridge::MainThread m_main_thread;
  bridge::PageScripts m_scripts;
  std::unique_ptr<bridge::EventHub> m_events;
  std::shared_ptr<shell::MenuEngine> m_menus;
  std::unique_ptr<bridge::CommandChannel> m_channel;
  std::unique_ptr<WindowService> m_window_service;
  std::optional<Error> m_fatal_error;
};

}  // namespace cadenzo::app
