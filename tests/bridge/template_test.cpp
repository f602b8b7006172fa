#include "bridge/template.hpp"

#include <gtest/gtest.h>

#include "bridge/init_scripts.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::bridge {
namespace {

TEST(Template, ValueSlotsAreJsonParseOfAnEscapedSingleQuotedLiteral) {
  EXPECT_EQ(bridge::protocol::json_parse_expression(R"("macos")"), R"(JSON.parse('"macos"'))");
  EXPECT_EQ(render("a = __TEMPLATE_x__; b = __TEMPLATE_x__",
                   {value_slot("__TEMPLATE_x__", Json("it's a \\ path"))}),
            R"(a = JSON.parse('"it\'s a \\\\ path"'); b = JSON.parse('"it\'s a \\\\ path"'))");
  EXPECT_EQ(render("f(__RAW_y__)", {raw_slot("__RAW_y__", "'raw' \\ text")}), "f('raw' \\ text)");
}

std::size_t find_in(const std::vector<std::string>& scripts, const std::string& needle) {
  for (std::size_t i = 0; i < scripts.size(); ++i)
    if (scripts[i].find(needle) != std::string::npos)
      return i;
  return scripts.size();
}

TEST(InitScripts, OrderSlotsAndTheZoomScript) {
  config::WindowConfig window = config::app_config().app.windows.front();
  InitScriptInputs inputs{&window, "ab'c\\defghijklmnopqrs", "main", "main"};
  auto scripts = init_scripts(inputs);
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_EQ(find_in(scripts, "'isOrrin'"), 0u);
  EXPECT_EQ(find_in(scripts, "Orrin-Invoke-Key"), 1u);
  EXPECT_EQ(find_in(scripts, "currentWindow: { label: \"main\" }"), 2u);
  EXPECT_EQ(find_in(scripts, "__ORRIN_PATTERN__"), 3u);
  EXPECT_EQ(find_in(scripts, "delimiter: JSON.parse('\":\"')"), 4u);
  EXPECT_EQ(find_in(scripts, "__ORRIN_EVENT_PLUGIN_INTERNALS__"), 5u);
  EXPECT_EQ(find_in(scripts, "data-orrin-drag-region"), 6u);
  EXPECT_EQ(find_in(scripts, "plugin:webview|print"), 7u);
  // Module scripts are wrapped; the key's quote and backslash are escaped.
  EXPECT_TRUE(scripts[4].starts_with("(function () { "));
  EXPECT_NE(scripts[1].find(R"(JSON.parse('"ab\'c\\\\defghijklmnopqrs"'))"), std::string::npos);
  EXPECT_NE(scripts[3].find(R"(JSON.parse('{"pattern":"brownfield"}'))"), std::string::npos);
  EXPECT_NE(scripts[3].find(R"(JSON.parse('"http"'))"), std::string::npos);
  // No slot is left unfilled.
  for (const auto& script : scripts) {
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script.substr(0, 200);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos) << script.substr(0, 200);
  }
  // Every script runs in a scope of its own, the zoom script included, and its text ends its
  // last line first, so that a closing comment line cannot swallow the end of the scope.
  auto in_own_scope = [](const std::string& script) {
    return script.starts_with("(function () { ") && script.ends_with("\n })();");
  };

  window.zoom_hotkeys_enabled = true;
  window.use_https_scheme = true;
  scripts = init_scripts(inputs);
  ASSERT_EQ(scripts.size(), 9u);
  EXPECT_NE(scripts.back().find("set_webview_zoom"), std::string::npos);
  for (const auto& script : scripts)
    EXPECT_TRUE(in_own_scope(script)) << script.substr(0, 200);
  EXPECT_NE(scripts[3].find(R"(JSON.parse('"https"'))"), std::string::npos);
}

}  // namespace
}  // namespace cadenzo::bridge
