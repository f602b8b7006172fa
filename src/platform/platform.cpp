#include "platform/platform.hpp"

namespace cadenzo::platform {

std::string_view option_name(Option option) {
  switch (option) {
    case Option::WindowMinimizable:
      return "minimizable";
    case Option::WindowMaximizable:
      return "maximizable";
    case Option::WindowShadow:
      return "shadow";
    case Option::WindowTransparent:
      return "transparent";
    case Option::WindowContentProtected:
      return "contentProtected";
    case Option::WindowTheme:
      return "theme";
    case Option::WindowBackgroundColor:
      return "backgroundColor";
    case Option::WindowTabbingIdentifier:
      return "tabbingIdentifier";
    case Option::WebViewDragDrop:
      return "dragDropEnabled";
  }
  return "unknown";
}

std::vector<Option> requested_options(const WindowOptions& window) {
  std::vector<Option> requested;
  if (!window.minimizable)
    requested.push_back(Option::WindowMinimizable);
  if (!window.maximizable && window.resizable)
    requested.push_back(Option::WindowMaximizable);
  if (!window.shadow)
    requested.push_back(Option::WindowShadow);
  if (window.transparent)
    requested.push_back(Option::WindowTransparent);
  if (window.content_protected)
    requested.push_back(Option::WindowContentProtected);
  if (window.theme)
    requested.push_back(Option::WindowTheme);
  if (window.background_color)
    requested.push_back(Option::WindowBackgroundColor);
  if (window.tabbing_identifier)
    requested.push_back(Option::WindowTabbingIdentifier);
  return requested;
}

std::vector<Option> requested_options(const WebViewOptions& webview) {
  std::vector<Option> requested;
  if (webview.drag_drop_enabled)
    requested.push_back(Option::WebViewDragDrop);
  return requested;
}

}  // namespace cadenzo::platform
