#pragma once

// The start-up scripts every page of a web view receives, in injection order. The message
// handler bridge (`window.ipc`) comes first and belongs to the platform layer: each engine
// provides it in its own way.

#include <string>
#include <vector>

#include "config/config.hpp"

namespace cadenzo::bridge {

struct InitScriptInputs {
  const config::WindowConfig* window = nullptr;  // zoom keys, https scheme
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
};

// Each script runs in a function scope of its own: the only names a page sees are those the
// scripts define on `window` on purpose, so a page may declare any other name itself.
std::vector<std::string> init_scripts(const InitScriptInputs& inputs);

}  // namespace cadenzo::bridge
