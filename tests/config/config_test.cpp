#include "config/config.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/build_settings.hpp"

namespace cadenzo::config {
namespace {

TEST(AppConfig, IdentityAndPackageFacts) {
  const auto& c = app_config();
  EXPECT_EQ(c.product_name, "Cadenzo");
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier.size(), 23u);
  EXPECT_TRUE(c.identifier.ends_with(".desktop"));

  const auto& p = package_info();
  EXPECT_EQ(p.name, "Cadenzo");
  EXPECT_EQ(p.version.to_string(), "0.1.0");
  EXPECT_EQ(p.description, "Cadenzo — envío de mezclas y masters a clientes");
  EXPECT_EQ(p.crate_name, "cadenzo");
}

TEST(AppConfig, SecurityBuildAndBundleSections) {
  const auto& c = app_config();
  EXPECT_FALSE(c.app.csp.has_value());
  EXPECT_FALSE(c.app.freeze_prototype);
  EXPECT_TRUE(std::holds_alternative<BrownfieldPattern>(c.app.pattern));
  EXPECT_FALSE(c.app.asset_protocol.enabled);
  EXPECT_TRUE(c.app.capabilities.empty());
  EXPECT_FALSE(c.app.global_script_interface);
  ASSERT_TRUE(c.build.frontend_dist.has_value());
  EXPECT_EQ(c.build.frontend_dist->kind, FrontendDist::Kind::Directory);
  EXPECT_EQ(c.bundle.icons.size(), 5u);
  EXPECT_FALSE(c.bundle.publisher.has_value());
  EXPECT_FALSE(c.bundle.copyright.has_value());
  EXPECT_TRUE(c.plugins.empty());
}

TEST(AppConfig, MainWindowRecord) {
  const auto& windows = app_config().app.windows;
  ASSERT_EQ(windows.size(), 1u);
  const WindowConfig& w = windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url.kind, WebviewUrl::Kind::External);
  EXPECT_EQ(w.url.value, build_settings::kServiceUrl);
  EXPECT_EQ(w.url.value, service_url());
  EXPECT_TRUE(w.url.value.ends_with("/"));
  EXPECT_EQ(w.title, "Cadenzo");
  EXPECT_EQ(w.width, 800.0);
  EXPECT_EQ(w.height, 600.0);
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
  EXPECT_FALSE(w.x || w.y);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.focusable && w.visible && w.decorations && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
               w.always_on_bottom || w.incognito || w.zoom_hotkeys_enabled || w.use_https_scheme ||
               w.javascript_disabled);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
  EXPECT_FALSE(w.hidden_title);
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_TRUE(w.allow_link_preview);
  EXPECT_TRUE(w.general_autofill_enabled);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);
}

TEST(AppConfig, WindowRecordHasSixtyOneDistinctKeys) {
  std::set<std::string> keys(kWindowConfigKeys.begin(), kWindowConfigKeys.end());
  EXPECT_EQ(keys.size(), 61u);
  EXPECT_STREQ(kWindowConfigKeys.front(), "label");
  EXPECT_STREQ(kWindowConfigKeys[45], "zoomHotkeysEnabled");
  EXPECT_STREQ(kWindowConfigKeys.back(), "generalAutofillEnabled");
}

}  // namespace
}  // namespace cadenzo::config
