#pragma once

// What command modules may reach of the running application. The application implements it; the
// modules and the command channel see only this interface, so that nothing below the application
// depends on how start-up, the loop and the windows are put together.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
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

class Runtime {
 public:
  virtual ~Runtime() = default;

  // Any thread; fixed after start-up.
  virtual const config::AppContext& context() const = 0;
  virtual const Environment& environment() const = 0;
  virtual platform::Platform& platform() = 0;

  // Any thread: the registries and tables carry their own locks.
  virtual shell::WindowRegistry& windows() = 0;
  virtual shell::WebViewRegistry& webviews() = 0;
  virtual shell::ResourceTable& resources() = 0;
  virtual const std::shared_ptr<ChannelDataQueue>& channel_data_queue() const = 0;
  // Any thread: page and native listeners, and emissions to them.
  virtual EventHub& events() = 0;
  // Any thread: the menu engine carries its own operations to the main thread.
  virtual shell::MenuEngine& menus() = 0;

  // Any thread. Evaluates `script` in the main frame of the named web view, in request order;
  // dropped when the web view or the loop is gone.
  virtual void evaluate_script(const std::string& webview_label, const std::string& script) = 0;
  // Any thread. The same as evaluate_script(), for whatever may outlive the application: channels
  // and answers that a module keeps. Once the application is gone it drops every script instead
  // of reaching into a destroyed object.
  virtual ScriptSink script_sink() const = 0;

  // Any thread. Runs `task` on the main thread and waits for it (at once when already there).
  // Fails when the event loop has ended before the task could run. Must not be called while
  // holding the module registry's lock: the main thread may need it to finish what it is doing.
  virtual Result<void> run_on_main_thread(std::function<void()> task) = 0;
  // Any thread. Runs `task` on the main thread without waiting for it (at once when already
  // there), so that an answer read there costs no worker a wait and no second hop back. Exactly
  // once: task(true) on the main thread while the application runs, or task(false) where the task
  // is dropped, on any thread, when the loop ends or the application goes before it could run.
  virtual void post_to_main_thread(std::function<void(bool running)> task) = 0;
};

}  // namespace cadenzo::bridge
