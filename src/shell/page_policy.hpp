#pragma once

// The product's answers to what a page asks of the application through its web view, made here
// once for every platform layer, which only carries them out. shell::WebView gives them as its
// native web view's delegate.

#include <optional>
#include <string>

#include "platform/platform_webview.hpp"

namespace cadenzo::shell {

// The prompt for a page's request for capture devices: it names the origins of the frames that
// may have asked, each once, so that an embedded page of another origin never borrows the top
// page's name; a request that no frame accounts for cannot be put to the user honestly and is
// denied without asking (nullopt). In the user's language.
std::optional<platform::MediaPrompt> media_prompt(const platform::MediaRequest& request);

// The script that hands a history button to the page: the mousedown or mouseup a page gets on
// macOS for the mouse's buttons 3 (back) and 4 (forward), and on the release, unless the page
// cancels that mouseup, the move in the history a browser makes.
std::string history_button_script(const platform::HistoryButtonEvent& event);

}  // namespace cadenzo::shell
