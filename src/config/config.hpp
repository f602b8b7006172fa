#pragma once

// The application's configuration record. It is compiled in (see config.cpp) and read-only after
// start: nothing on disk, on the command line or in the environment changes it. Tests and test
// programs may build a modified copy and hand it to the application instead.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cadenzo::config {

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Margin {
  double width = 0;
  double height = 0;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// Kept as a record so that the window record can carry it; no window of this application sets
// any effect.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// What a window's web view loads.
struct WebviewUrl {
  enum class Kind {
    External,        // an absolute http(s) URL, loaded unchanged
    App,             // a path inside the application's own assets
    CustomProtocol,  // a URL of another scheme, loaded unchanged
  };
  Kind kind = Kind::App;
  std::string value = "index.html";
};

// One window record; field order follows the configuration format's key order.
struct WindowConfig {
  std::string label = "main";                                         // label
  bool create = true;                                                 // create
  WebviewUrl url;                                                     // url
  std::optional<std::string> user_agent;                              // userAgent
  bool drag_drop_enabled = true;                                      // dragDropEnabled
  bool center = false;                                                // center
  std::optional<double> x;                                            // x
  std::optional<double> y;                                            // y
  double width = 800.0;                                               // width
  double height = 600.0;                                              // height
  std::optional<double> min_width;                                    // minWidth
  std::optional<double> min_height;                                   // minHeight
  std::optional<double> max_width;                                    // maxWidth
  std::optional<double> max_height;                                   // maxHeight
  std::optional<std::variant<bool, Margin>> prevent_overflow;         // preventOverflow
  bool resizable = true;                                              // resizable
  bool maximizable = true;                                            // maximizable
  bool minimizable = true;                                            // minimizable
  bool closable = true;                                               // closable
  std::string title = "Cadenzo";                                      // title
  bool fullscreen = false;                                            // fullscreen
  bool focus = true;                                                  // focus
  bool focusable = true;                                              // focusable
  bool transparent = false;                                           // transparent
  bool maximized = false;                                             // maximized
  bool visible = true;                                                // visible
  bool decorations = true;                                            // decorations
  bool always_on_bottom = false;                                      // alwaysOnBottom
  bool always_on_top = false;                                         // alwaysOnTop
  bool visible_on_all_workspaces = false;                             // visibleOnAllWorkspaces
  bool content_protected = false;                                     // contentProtected
  bool skip_taskbar = false;                                          // skipTaskbar
  std::optional<std::string> window_classname;                        // windowClassname
  std::optional<Theme> theme;                                         // theme
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;             // titleBarStyle
  std::optional<LogicalPosition> traffic_light_position;              // trafficLightPosition
  bool hidden_title = false;                                          // hiddenTitle
  bool accept_first_mouse = false;                                    // acceptFirstMouse
  std::optional<std::string> tabbing_identifier;                      // tabbingIdentifier
  std::optional<std::string> additional_browser_args;                 // additionalBrowserArgs
  bool shadow = true;                                                 // shadow
  std::optional<WindowEffects> window_effects;                        // windowEffects
  bool incognito = false;                                             // incognito
  std::optional<std::string> parent;                                  // parent
  std::optional<std::string> proxy_url;                               // proxyUrl
  bool zoom_hotkeys_enabled = false;                                  // zoomHotkeysEnabled
  bool browser_extensions_enabled = false;                            // browserExtensionsEnabled
  bool use_https_scheme = false;                                      // useHttpsScheme
  std::optional<bool> devtools;                                       // devtools
  std::optional<Color> background_color;                              // backgroundColor
  std::optional<BackgroundThrottlingPolicy> background_throttling;    // backgroundThrottling
  bool javascript_disabled = false;                                   // javascriptDisabled
  bool allow_link_preview = true;                                     // allowLinkPreview
  bool disable_input_accessory_view = false;                          // disableInputAccessoryView
  std::optional<std::string> data_directory;                          // dataDirectory
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // dataStoreIdentifier
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;          // scrollBarStyle
  std::optional<std::string> activity_name;                           // activityName
  std::optional<std::string> created_by_activity_name;                // createdByActivityName
  std::optional<std::string> requested_by_scene_identifier;           // requestedBySceneIdentifier
  bool general_autofill_enabled = true;                               // generalAutofillEnabled
};

// The keys of the window record in their fixed order (61 of them).
extern const std::array<const char*, 61> kWindowConfigKeys;

struct ContentSecurityPolicy {
  std::variant<std::string, std::map<std::string, std::vector<std::string>>> policy;
};

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct BrownfieldPattern {};
struct IsolationPattern {
  std::string dir;
};
using Pattern = std::variant<BrownfieldPattern, IsolationPattern>;

struct AppSection {
  std::vector<WindowConfig> windows;
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  std::variant<bool, std::vector<std::string>> disable_asset_csp_modification = false;
  AssetProtocol asset_protocol;
  Pattern pattern = BrownfieldPattern{};
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> response_headers;
  bool has_tray_icon = false;
  bool macos_private_api = false;
  bool global_script_interface = false;
  bool gtk_application_id = false;
};

struct FrontendDist {
  enum class Kind { Url, Directory, Files };
  Kind kind = Kind::Directory;
  std::string value;  // the URL or the directory
  std::vector<std::string> files;
};

struct BuildSection {
  std::optional<std::string> dev_url;
  std::optional<FrontendDist> frontend_dist;
};

struct BundleSection {
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, std::string> plugins;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string to_string() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string description;
  std::string crate_name;  // the package name
};

// The compiled-in record and package facts of this application.
const AppConfig& app_config();
const PackageInfo& package_info();

// The https root URL of the web service, fixed when the program was configured.
const char* service_url();

}  // namespace cadenzo::config
