#pragma once

// Run events: what the event loop hands, in order, to the framework's own handling, to every
// module's event hook and to the application's run handler.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window.hpp"

namespace cadenzo::shell {

namespace run_event {
struct Ready {};
struct Resumed {};
struct MainEventsCleared {};
// The last window is gone. A handler that wants the application to stay answers prevent on
// `reply` while the event is being delivered.
struct ExitRequested {
  std::optional<int> code;
  std::shared_ptr<PreventSignal> reply;
};
struct Exit {};
struct WindowEvent {
  std::string label;
  WindowHappening happening;
};
struct WebViewEvent {
  std::string label;
  std::string happening;
};
struct Opened {
  std::vector<std::string> urls;
};
struct Reopen {
  bool has_visible_windows;
};
struct MenuEvent {
  std::string id;
};
struct UserEvent {
  std::string message;
};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::Resumed, run_event::MainEventsCleared,
                              run_event::ExitRequested, run_event::Exit, run_event::WindowEvent,
                              run_event::WebViewEvent, run_event::Opened, run_event::Reopen,
                              run_event::MenuEvent, run_event::UserEvent>;

}  // namespace cadenzo::shell
