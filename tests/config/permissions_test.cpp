#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace cadenzo::config {
namespace {

class PermissionSetTest : public ::testing::Test {
 protected:
  static const PermissionSet& set() {
    static const PermissionSet s = PermissionSet::compiled_in();
    return s;
  }
  static const std::map<std::string, Manifest>& manifests() {
    static const std::map<std::string, Manifest> m = compiled_in_manifests();
    return m;
  }
};

TEST_F(PermissionSetTest, ManifestsHoldAllowAndDenyForEveryCommand) {
  const std::map<std::string, std::size_t> commands_per_module = {
      {"core", 0},           {"core:app", 15},  {"core:event", 4},
      {"core:image", 5},     {"core:menu", 22}, {"core:path", 8},
      {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 18},
      {"core:window", 78},   {"log", 1}};
  ASSERT_EQ(manifests().size(), 11u);
  std::size_t total = 0;
  for (const auto& [key, manifest] : manifests()) {
    ASSERT_TRUE(commands_per_module.contains(key)) << key;
    EXPECT_EQ(manifest.permissions.size(), 2 * commands_per_module.at(key)) << key;
    EXPECT_EQ(manifest.default_set.identifier, "default");
    total += manifest.permissions.size();
  }
  EXPECT_EQ(total, 328u);

  const auto& window = manifests().at("core:window");
  const auto& allow = window.permissions.at("allow-set-always-on-top");
  EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{"set_always_on_top"});
  EXPECT_TRUE(allow.commands_denied.empty());
  const auto& deny = window.permissions.at("deny-set-always-on-top");
  EXPECT_EQ(deny.commands_denied, std::vector<std::string>{"set_always_on_top"});
}

TEST_F(PermissionSetTest, DefaultSetsKeepTheirOrder) {
  const auto& core = manifests().at("core").default_set.permissions;
  ASSERT_EQ(core.size(), 9u);
  EXPECT_EQ(core.front(), "core:path:default");
  EXPECT_EQ(core.back(), "core:tray:default");
  const auto& path = manifests().at("core:path").default_set.permissions;
  EXPECT_EQ(path, (std::vector<std::string>{
                      "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                      "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));
  EXPECT_EQ(manifests().at("core:window").default_set.permissions.size(), 28u);
  EXPECT_EQ(manifests().at("core:window").default_set.permissions.back(),
            "allow-internal-toggle-maximize");
}

TEST_F(PermissionSetTest, GrantResolvesToNinetyTwoLocalCommandsOfWindowMain) {
  const auto& allowed = set().allowed_commands();
  EXPECT_EQ(allowed.size(), 92u);
  std::map<std::string, int> per_module;
  for (const auto& [command, entries] : allowed) {
    ASSERT_EQ(entries.size(), 1u) << command;
    const auto& entry = entries.front();
    EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(entry.webview_patterns.empty());
    EXPECT_EQ(entry.context.kind, Origin::Kind::Local);
    EXPECT_FALSE(entry.scope_id.has_value());
    ASSERT_TRUE(command.starts_with("plugin:"));
    per_module[command.substr(7, command.find('|') - 7)]++;
  }
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 28}}));
  EXPECT_TRUE(set().denied_commands().empty());
  EXPECT_FALSE(set().has_app_manifest());
}

struct DecisionCase {
  const char* command;
  const char* window;
  bool remote;
  bool allowed;
};

TEST_F(PermissionSetTest, AccessDecision) {
  const DecisionCase cases[] = {
      {"plugin:app|version", "main", false, true},
      {"plugin:app|version", "main", true, false},  // the web service's pages are remote
      {"plugin:app|version", "main2", false, false},
      {"plugin:app|version", "", false, false},
      {"Plugin:app|version", "main", false, false},   // exact, case-sensitive lookup
      {"plugin:window|close", "main", false, false},  // in the manifest, not in the default set
      {"plugin:log|log", "main", false, false},
      {"plugin:tray|new", "main", false, true},  // granted; dispatch reports the missing module
      {"plugin:window", "main", false, false},
      {"plugin:window|inner_size", "main", false, true},
      {"plugin:webview|print", "main", false, false},
      {"plugin:__ORRIN_CHANNEL__|fetch", "main", false, false},
  };
  for (const auto& c : cases) {
    auto origin = c.remote ? Origin::remote("https://app.cadenzo.example/") : Origin::local();
    auto entries = set().resolve_access(c.command, c.window, c.window, origin);
    EXPECT_EQ(!entries.empty(), c.allowed)
        << c.command << " in " << c.window << (c.remote ? " (remote)" : " (local)");
  }
}

TEST(LabelGlob, MatchesWholeLabels) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_FALSE(label_matches("main", "mai"));
  EXPECT_TRUE(label_matches("main*", "main2"));
  EXPECT_TRUE(label_matches("w?n", "win"));
  EXPECT_TRUE(label_matches("*", "a/b:c"));
  EXPECT_FALSE(label_matches("[ab]x", "cx"));
}

}  // namespace
}  // namespace cadenzo::config
