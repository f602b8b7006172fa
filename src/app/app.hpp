#pragma once

// The application: owns the context, the module registry, the window and web-view registries
// and the application's resource table. It is the platform's delegate for application-level
// happenings; windows and web views are the delegates of their native objects and hand it their
// translated happenings, which it turns into run events and the close and exit protocols.
// Everything here runs on the main thread unless a method says otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/script_batches.hpp"
#include "bridge/channel.hpp"
#include "bridge/module.hpp"
#include "bridge/runtime.hpp"
#include "config/context.hpp"
#include "platform/platform.hpp"
#include "shell/resource_table.hpp"
#include "shell/run_event.hpp"
#include "shell/window.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::bridge {
class CommandChannel;
}  // namespace cadenzo::bridge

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
};

class App final : public bridge::Runtime, public platform::PlatformDelegate {
 public:
  App(platform::Platform& platform, config::AppContext context, AppHooks hooks,
      std::string invoke_key, Environment environment);
  ~App() override;

  // Builds and installs the default application menu, then registers the modules and runs their
  // initialisation hooks in order. A failure here means start-up failed; no window exists yet.
  Result<void> start(std::vector<std::unique_ptr<Module>> before_shared_state,
                     std::unique_ptr<Module> after_shared_state);

  // Runs the event loop until the application exits; then delivers the exit event and clears
  // the resource tables. Returns the exit code, or the error that stopped the application
  // (already formatted for standard error).
  Result<int> run();

  // bridge::Runtime.
  const config::AppContext& context() const override { return m_context; }
  const Environment& environment() const override { return m_environment; }
  platform::Platform& platform() override { return m_platform; }
  shell::WindowRegistry& windows() override { return m_windows; }
  shell::WebViewRegistry& webviews() override { return m_webviews; }
  shell::ResourceTable& resources() override { return m_resources; }
  const std::shared_ptr<bridge::ChannelDataQueue>& channel_data_queue() const override {
    return m_channel_data;
  }
  bridge::EventHub& events() override { return *m_events; }
  shell::MenuEngine& menus() override { return *m_menus; }
  void evaluate_script(const std::string& webview_label, const std::string& script) override;
  bridge::ScriptSink script_sink() const override;
  Result<void> run_on_main_thread(std::function<void()> task) override;
  void post_to_main_thread(std::function<void(bool running)> task) override;

  const std::string& invoke_key() const { return m_invoke_key; }
  ModuleRegistry& modules() { return m_modules; }
  bridge::CommandChannel& command_channel() { return *m_channel; }

  // Builds a window and its web view from a record.
  Result<std::shared_ptr<shell::Window>> create_window(const config::WindowConfig& record);
  // Drops the application's hold on the native window; Destroyed follows from the loop.
  void destroy_window(const std::string& label);
  // The facts of a live window in physical pixels.
  std::optional<shell::WindowFacts> window_facts(const std::string& label) const;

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
  void deliver(const RunEvent& event);
  // ORRIN_WEBVIEW_AUTOMATION=true opens web contexts to WebDriver.
  static bool automation_requested();
  // What the application's web views do with their schemes and script messages.
  shell::WebView::Handlers webview_handlers();
  void on_window_happening(shell::Window& window, const shell::WindowHappening& happening);
  void destroyed(const std::string& label);
  // Turns a window happening into the shell's event for the window's listeners; for a close
  // request it first decides whether a page vetoes the close.
  void emit_window_event(const std::string& label, const shell::WindowHappening& happening);
  // Emits one of the shell's own events; a failure is logged, never fatal.
  void emit_shell_event(std::string_view name, const std::string& payload,
                        const bridge::Recipients& recipients);
  // Any thread. Queues `task` for the main thread, where it runs only while the application
  // lives; false when the loop has ended.
  bool post_while_alive(std::function<void()> task);
  // Main thread. Evaluates `script` in the web view labelled `webview_label`, if it is still there.
  void evaluate_now(const std::string& webview_label, const std::string& script) const;

  platform::Platform& m_platform;
  // Ended first when the application is taken apart; work bound to the application (posted
  // tasks, scripts from channels that outlive it) asks it on the main thread before it runs.
  const std::shared_ptr<platform::Liveness> m_alive = std::make_shared<platform::Liveness>();
  config::AppContext m_context;
  AppHooks m_hooks;
  std::string m_invoke_key;
  Environment m_environment;
  ModuleRegistry m_modules;
  shell::WindowRegistry m_windows;
  shell::WebViewRegistry m_webviews;
  shell::ResourceTable m_resources;
  std::shared_ptr<bridge::ChannelDataQueue> m_channel_data;
  std::unique_ptr<bridge::CommandChannel> m_channel;
  ScriptBatches m_script_batches;
  std::unique_ptr<bridge::EventHub> m_events;
  std::shared_ptr<shell::MenuEngine> m_menus;
  std::optional<Error> m_fatal_error;
  bool m_exit_decided = false;
};

}  // namespace cadenzo::app
