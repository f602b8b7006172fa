#pragma once

// The application's windows: a window and its web view built from a record, closed on request,
// and the close and exit protocols that follow from what happens to them. It turns each window's
// happenings into run events for the modules and into the window events pages listen for.
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/events.hpp"
#include "config/config.hpp"
#include "platform/platform.hpp"
#include "shell/menu.hpp"
#include "shell/run_event.hpp"
#include "shell/webview.hpp"
#include "shell/window.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::app {

class WindowService {
 public:
  // What every web view gets; fixed at start-up.
  struct WebViewSettings {
    std::string invoke_key;
    std::string application_id;
    // Names the service on the page shown when a load fails.
    std::string product_name;
    // Web contexts open to WebDriver.
    bool automation = false;
    // Start-up scripts after the bridge's (AppHooks::init_scripts).
    std::vector<std::string> init_scripts;
  };
  // What the service asks of the application that owns it. Main thread.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Hands a run event to the modules and then to the application's handler.
    virtual void deliver(const shell::RunEvent& event) = 0;
    // What a new web view does with its schemes and script messages.
    virtual shell::WebView::Handlers webview_handlers() = 0;
  };

  // The references must outlive the service.
  WindowService(platform::Platform& platform, shell::WindowRegistry& windows,
                shell::WebViewRegistry& webviews, bridge::EventHub& events,
                shell::MenuEngine& menus, WebViewSettings settings, Owner& owner);

  // Builds a window and its web view from a record.
  Result<std::shared_ptr<shell::Window>> create(const config::WindowConfig& record);
  // Drops the application's hold on the native window; Destroyed follows from the loop.
  void destroy(const std::string& label);
  // The facts of a live window in physical pixels.
  std::optional<shell::WindowFacts> facts(const std::string& label) const;

  // Ends the loop with `code`: the exit is decided, and closing the last window asks nothing more.
  void exit(int code);

 private:
  void on_happening(shell::Window& window, const shell::WindowHappening& happening);
  // The window has gone: its web views go with it, and the last one asks whether to exit.
  void destroyed(const std::string& label);
  // Turns a window happening into the shell's event for the window's listeners; for a close
  // request it first decides whether a page vetoes the close.
  void emit_window_event(const std::string& label, const shell::WindowHappening& happening);
  // Emits one of the shell's own events; a failure is logged, never fatal.
  void emit(std::string_view name, const std::string& payload,
            const bridge::Recipients& recipients);

  platform::Platform& m_platform;
  shell::WindowRegistry& m_windows;
  shell::WebViewRegistry& m_webviews;
  bridge::EventHub& m_events;
  // Gives each window its menu bar.
  shell::MenuEngine& m_menus;
  const WebViewSettings m_settings;
  Owner& m_owner;
  bool m_exit_decided = false;
};

}  // namespace cadenzo::app
