#include "config/config.hpp"

#include "config/build_settings.hpp"

namespace cadenzo::config {

const std::array<const char*, 61> kWindowConfigKeys = {
    "label",
    "create",
    "url",
    "userAgent",
    "dragDropEnabled",
    "center",
    "x",
    "y",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "preventOverflow",
    "resizable",
    "maximizable",
    "minimizable",
    "closable",
    "title",
    "fullscreen",
    "focus",
    "focusable",
    "transparent",
    "maximized",
    "visible",
    "decorations",
    "alwaysOnBottom",
    "alwaysOnTop",
    "visibleOnAllWorkspaces",
    "contentProtected",
    "skipTaskbar",
    "windowClassname",
    "theme",
    "titleBarStyle",
    "trafficLightPosition",
    "hiddenTitle",
    "acceptFirstMouse",
    "tabbingIdentifier",
    "additionalBrowserArgs",
    "shadow",
    "windowEffects",
    "incognito",
    "parent",
    "proxyUrl",
    "zoomHotkeysEnabled",
    "browserExtensionsEnabled",
    "useHttpsScheme",
    "devtools",
    "backgroundColor",
    "backgroundThrottling",
    "javascriptDisabled",
    "allowLinkPreview",
    "disableInputAccessoryView",
    "dataDirectory",
    "dataStoreIdentifier",
    "scrollBarStyle",
    "activityName",
    "createdByActivityName",
    "requestedBySceneIdentifier",
    "generalAutofillEnabled",
};

namespace {

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = {WebviewUrl::Kind::External, build_settings::kServiceUrl};
  w.user_agent = std::nullopt;
  w.drag_drop_enabled = false;
  w.center = false;
  w.x = std::nullopt;
  w.y = std::nullopt;
  w.width = 800.0;
  w.height = 600.0;
  w.min_width = w.min_height = w.max_width = w.max_height = std::nullopt;
  w.prevent_overflow = std::nullopt;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = "Cadenzo";
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = true;
  w.always_on_bottom = false;
  w.always_on_top = false;
  w.visible_on_all_workspaces = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.window_classname = std::nullopt;
  w.theme = std::nullopt;
  w.title_bar_style = TitleBarStyle::Visible;
  w.traffic_light_position = std::nullopt;
  w.hidden_title = false;
  w.accept_first_mouse = false;
  w.tabbing_identifier = std::nullopt;
  w.additional_browser_args = std::nullopt;
  w.shadow = true;
  w.window_effects = std::nullopt;
  w.incognito = false;
  w.parent = std::nullopt;
  w.proxy_url = std::nullopt;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.devtools = std::nullopt;
  w.background_color = std::nullopt;
  w.background_throttling = std::nullopt;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  w.disable_input_accessory_view = false;
  w.data_directory = std::nullopt;
  w.data_store_identifier = std::nullopt;
  w.scroll_bar_style = ScrollBarStyle::Default;
  w.activity_name = std::nullopt;
  w.created_by_activity_name = std::nullopt;
  w.requested_by_scene_identifier = std::nullopt;
  w.general_autofill_enabled = true;
  return w;
}

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = "Cadenzo";
  c.main_binary_name = std::nullopt;
  c.version = build_settings::kVersion;
  c.identifier = build_settings::kIdentifier;
  c.app.windows = {main_window()};
  c.app.csp = std::nullopt;
  c.app.dev_csp = std::nullopt;
  c.app.freeze_prototype = false;
  c.app.disable_asset_csp_modification = false;
  c.app.asset_protocol = {false, {}};
  c.app.pattern = BrownfieldPattern{};
  c.app.capabilities = {};
  c.app.response_headers = std::nullopt;
  c.app.has_tray_icon = false;
  c.app.macos_private_api = false;
  c.app.global_script_interface = false;
  c.app.gtk_application_id = false;
  // Used only by development builds; this build never loads it.
  c.build.dev_url = "http://localhost:1420/";
  c.build.frontend_dist = FrontendDist{FrontendDist::Kind::Directory, "./dist", {}};
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.bundle.publisher = std::nullopt;
  c.bundle.copyright = std::nullopt;
  return c;
}

}  // namespace

std::string SemVer::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const AppConfig& app_config() {
  static const AppConfig config = build_app_config();
  return config;
}

const PackageInfo& package_info() {
  static const PackageInfo info{
      "Cadenzo",
      {build_settings::kVersionMajor, build_settings::kVersionMinor, build_settings::kVersionPatch},
      "Cadenzo — envío de mezclas y masters a clientes",
      "cadenzo"};
  return info;
}

const char* service_url() {
  return build_settings::kServiceUrl;
}

}  // namespace cadenzo::config
