#pragma once

// The start-up scripts every page of a web view receives, in injection order. The message
// handler bridge (`window.ipc`) comes first and belongs to the platform layer: each engine
// provides it in its own way.

#include <string>
#include <vector>

#include "config/config.hpp"

namespace cadenzo::bridge {

inline constexpr const char* kChannelFetchCommand = "plugin:__ORRIN_CHANNEL__|fetch";
inline constexpr const char* kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr const char* kListenersFunctionName = "__internal_unstable_listeners_function_id__";

struct InitScriptInputs {
  const config::AppConfig* config = nullptr;
  const config::WindowConfig* window = nullptr;  // zoom keys, https scheme
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  // The operating system name the page sees; the bridge's behaviour follows macOS.
  std::string os_name = "macos";
};

std::vector<std::string> init_scripts(const InitScriptInputs& inputs);

// The body of `unregisterListener` for the given event and id expressions.
std::string unregister_listener_script(const std::string& event_expression,
                                       const std::string& id_expression);

}  // namespace cadenzo::bridge
