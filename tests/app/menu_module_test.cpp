// The menu module through the real dispatch path on the headless platform, whose record of the
// menu bar shows what a user would see.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/headless_app.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::commands {
namespace {

using namespace std::chrono_literals;
using platform::MenuEntry;
using platform::MenuKind;
using platform::PredefinedAction;

class MenuTest : public ::testing::Test {
 protected:
  static harness::HeadlessAppOptions options() {
    ::setenv("HOME", "/home/tester", 1);
    return {
        .environment = {
            {},
            (std::filesystem::temp_directory_path() / "cadenzo-menu-test" / "cadenzo").string()}};
  }
  void SetUp() override { ASSERT_TRUE(headless.started.ok()); }

  // "ok:<json>" or "error:<json>"
  std::string call(const std::string& command, const std::string& body = "{}") {
    return headless.call("plugin:menu|" + command, body).text();
  }

  Json ok(const std::string& command, const std::string& body) {
    auto answer = call(command, body);
    EXPECT_TRUE(answer.starts_with("ok:")) << command << " " << body << " -> " << answer;
    return answer.starts_with("ok:") ? Json::parse(answer.substr(3)) : Json();
  }

  // [rid, id] of a new object of `kind`.
  Json create(const std::string& kind, const std::string& options = "null",
              std::uint32_t channel = 99) {
    return ok("new", R"({"kind":")" + kind + R"(","options":)" + options +
                         R"(,"handler":"__CHANNEL__:)" + std::to_string(channel) + R"("})");
  }

  const MenuEntry* find(const std::vector<MenuEntry>& entries, const std::string& id) {
    for (const auto& entry : entries)
      if (entry.id == id)
        return &entry;
    return nullptr;
  }

  bool page_got(std::uint32_t channel, const std::string& json, std::uint64_t index = 0) {
    const auto* record = platform.webview(webview);
    const auto expected = bridge::protocol::channel_message_script(channel, json, index);
    return record && std::find(record->evaluated_scripts.begin(), record->evaluated_scripts.end(),
                               expected) != record->evaluated_scripts.end();
  }

  harness::HeadlessApp headless{options()};
  platform::headless::HeadlessPlatform& platform = headless.platform;
  std::unique_ptr<app::App>& app = headless.app;
  const platform::WindowId window = headless.window;
  const platform::WebViewId webview = headless.webview;
};

std::string shortcut(const MenuEntry& entry) {
  if (!entry.accelerator)
    return "";
  using platform::Modifier;
  std::string out;
  const auto m = entry.accelerator->modifiers;
  if (m.has(Modifier::Control))
    out += "Ctrl+";
  if (m.has(Modifier::Option))
    out += "Alt+";
  if (m.has(Modifier::Shift))
    out += "Shift+";
  if (m.has(Modifier::Command))
    out += "Cmd+";
  return out + entry.accelerator->text;
}

TEST_F(MenuTest, DefaultMenuIsTheMenuBarAtStart) {
  const auto& bar = platform.application_menu();
  ASSERT_TRUE(bar);
  struct Row {
    const char* text;
    PredefinedAction action;
    const char* shortcut;
  };
  using A = PredefinedAction;
  struct Section {
    const char* title;
    const char* id;  // nullptr: a counter id
    std::vector<Row> rows;
  };
  const Section expected[] = {
      {"Cadenzo",
       nullptr,
       {{"About Cadenzo", A::About, ""},
        {"", A::Separator, ""},
        {"Services", A::Services, ""},
        {"", A::Separator, ""},
        {"Hide Cadenzo", A::Hide, "Cmd+h"},
        {"Hide Others", A::HideOthers, "Alt+Cmd+h"},
        {"", A::Separator, ""},
        {"Quit Cadenzo", A::Quit, "Cmd+q"}}},
      {"File", nullptr, {{"Close Window", A::CloseWindow, "Cmd+w"}}},
      {"Edit",
       nullptr,
       {{"Undo", A::Undo, "Cmd+z"},
        {"Redo", A::Redo, "Shift+Cmd+z"},
        {"", A::Separator, ""},
        {"Cut", A::Cut, "Cmd+x"},
        {"Copy", A::Copy, "Cmd+c"},
        {"Paste", A::Paste, "Cmd+v"},
        {"Select All", A::SelectAll, "Cmd+a"}}},
      {"View", nullptr, {{"Toggle Full Screen", A::Fullscreen, "Ctrl+Cmd+f"}}},
      {"Window",
       "__orrin_window_menu__",
       {{"Minimize", A::Minimize, "Cmd+m"},
        {"Zoom", A::Maximize, ""},
        {"", A::Separator, ""},
        {"Close Window", A::CloseWindow, "Cmd+w"}}},
      {"Help", "__orrin_help_menu__", {}},
  };
  ASSERT_EQ(bar->entries.size(), std::size(expected));
  for (std::size_t s = 0; s < std::size(expected); ++s) {
    const auto& section = bar->entries[s];
    SCOPED_TRACE(expected[s].title);
    EXPECT_EQ(section.kind, MenuKind::Submenu);
    EXPECT_EQ(section.text, expected[s].title);
    EXPECT_TRUE(section.enabled);
    if (expected[s].id)
      EXPECT_EQ(section.id, expected[s].id);
    else
      EXPECT_GT(std::stoul(section.id), 0u);
    ASSERT_EQ(section.children.size(), expected[s].rows.size());
    for (std::size_t r = 0; r < expected[s].rows.size(); ++r) {
      const auto& entry = section.children[r];
      EXPECT_EQ(entry.kind, MenuKind::Predefined);
      EXPECT_EQ(entry.action, expected[s].rows[r].action) << r;
      if (entry.action != A::Separator) {
        EXPECT_EQ(entry.text, expected[s].rows[r].text);
      }
      EXPECT_EQ(shortcut(entry), expected[s].rows[r].shortcut) << entry.text;
    }
  }
  const auto& about = bar->entries[0].children[0].about;
  ASSERT_TRUE(about);
  EXPECT_EQ(about->name, "Cadenzo");
  EXPECT_EQ(about->version, "0.1.0");
  EXPECT_FALSE(about->copyright);
  EXPECT_FALSE(about->authors);
}

TEST_F(MenuTest, PredefinedEntriesActWithoutMenuEvents) {
  std::vector<std::string> heard;
  app->menus().add_listener([&](const std::string& id) { heard.push_back(id); });
  const auto& bar = *platform.application_menu();
  platform.choose_menu_entry(bar.entries[0].children[0].key);  // About
  platform.choose_menu_entry(bar.entries[2].children[4].key);  // Copy
  platform.pump();
  ASSERT_EQ(platform.about_panels().size(), 1u);
  EXPECT_EQ(platform.about_panels()[0]->name, "Cadenzo");
  EXPECT_EQ(platform.performed_actions(),
            (std::vector<PredefinedAction>{PredefinedAction::About, PredefinedAction::Copy}));
  EXPECT_TRUE(heard.empty());
  // Quit ends the loop through the exit path, with status 0.
  platform.choose_menu_entry(bar.entries[0].children[7].key);
  EXPECT_FALSE(platform.pump());
  EXPECT_EQ(platform.exit_code(), 0);
}

TEST_F(MenuTest, CloseWindowGoesThroughTheCloseProtocol) {
  platform.set_focus(window, true);
  platform.pump();
  platform.choose_menu_entry(platform.application_menu()->entries[1].children[0].key);
  for (int i = 0; i < 10 && platform.pump(); ++i) {
  }
  EXPECT_TRUE(platform.window_ids().empty());
  EXPECT_EQ(platform.exit_code(), 0);
}

TEST_F(MenuTest, PageMenuReplacesTheBarAndClicksReachItsChannel) {
  const Json open = create("MenuItem", R"({"text": "Open", "id": "open"})", 41);
  EXPECT_EQ(open[1], "open");
  const Json menu = create("Menu", R"({"items": [{"text": "Dark", "checked": false, "id": "dark",
                                                  "handler": "__CHANNEL__:42"}]})");
  ok("append", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "items": [[)" +
                   dump_json(open[0]) + R"(, "MenuItem"]]})");
  const Json previous = ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  // The default menu comes back as a new [rid, id].
  ASSERT_TRUE(previous.is_array());
  const auto& bar = *platform.application_menu();
  ASSERT_EQ(bar.entries.size(), 2u);
  EXPECT_EQ(bar.entries[0].text, "Dark");
  EXPECT_EQ(bar.entries[1].text, "Open");

  // A check item has toggled when its handler hears of the click.
  platform.choose_menu_entry(bar.entries[0].key);
  platform.choose_menu_entry(bar.entries[1].key);
  platform.pump();
  EXPECT_TRUE(page_got(42, "\"dark\""));
  EXPECT_TRUE(page_got(41, "\"open\""));
  EXPECT_TRUE(platform.application_menu()->entries[0].checked);
  const Json dark =
      ok("get", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "id": "dark"})");
  EXPECT_EQ(dark[2], "Check");
  EXPECT_EQ(ok("is_checked", R"({"rid": )" + dump_json(dark[0]) + "}"), true);

  // The previous menu installed again hands this one back.
  const Json again = ok("set_as_app_menu", R"({"rid": )" + dump_json(previous[0]) + "}");
  EXPECT_EQ(again[1], menu[1]);
  EXPECT_EQ(platform.application_menu()->entries.size(), 6u);
  EXPECT_EQ(platform.application_menu()->entries[5].id, "__orrin_help_menu__");
}

// Each window shows the application menu in a bar of its own, and the system's Window and Help
// menus are registered through the bars: the default menu's own, or the submenus a page names,
// for as long as the bar shows them.
TEST_F(MenuTest, EveryWindowHasABarWithTheSystemMenusRegisteredInIt) {
  using platform::SystemMenu;
  const auto default_bar = *platform.application_menu();
  EXPECT_EQ(platform.system_menu(SystemMenu::Window), default_bar.entries.at(4).key);
  EXPECT_EQ(platform.system_menu(SystemMenu::Help), default_bar.entries.at(5).key);

  auto record = app->context().config.app.windows.front();
  record.label = "second";
  ASSERT_TRUE(app->create_window(record).ok());
  platform.pump();
  const auto second = platform.window_ids().back();
  platform.set_focus(window, false);
  platform.set_focus(second, true);
  platform.pump();
  ASSERT_TRUE(platform.application_menu());
  ASSERT_EQ(platform.application_menu()->entries.size(), default_bar.entries.size());
  EXPECT_EQ(platform.application_menu()->entries[1].key, default_bar.entries[1].key);
  EXPECT_EQ(platform.system_menu(SystemMenu::Window), default_bar.entries.at(4).key);

  // A page's menu: a change reaches the bar of every window.
  const Json tools = create("Submenu", R"({"text": "Tools", "items": [{"text": "Mix"}]})");
  const Json loose = create("Submenu", R"({"text": "Loose", "items": []})");
  const Json menu = create("Menu");
  ok("append", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "items": [[)" +
                   dump_json(tools[0]) + R"(, "Submenu"]]})");
  ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  platform.pump();
  const auto tools_key = platform.application_menu()->entries.at(0).key;
  EXPECT_FALSE(platform.system_menu(SystemMenu::Window));  // the default's is not shown
  EXPECT_FALSE(platform.system_menu(SystemMenu::Help));
  const std::string t = R"({"rid": )" + dump_json(tools[0]) + "}";
  EXPECT_EQ(call("set_as_windows_menu_for_nsapp", t), "ok:null");
  EXPECT_EQ(call("set_as_help_menu_for_nsapp", t), "ok:null");
  EXPECT_EQ(platform.system_menu(SystemMenu::Window), tools_key);
  EXPECT_EQ(platform.system_menu(SystemMenu::Help), tools_key);
  const auto updates = platform.menu_entry_updates();
  ok("set_text",
     R"({"rid": )" + dump_json(tools[0]) + R"(, "kind": "Submenu", "text": "Tools 2"})");
  EXPECT_EQ(platform.menu_entry_updates(), updates + 2);
  EXPECT_EQ(platform.application_menu()->entries[0].text, "Tools 2");
  platform.set_focus(second, false);
  platform.set_focus(window, true);
  platform.pump();
  EXPECT_EQ(platform.application_menu()->entries[0].text, "Tools 2");
  EXPECT_EQ(platform.system_menu(SystemMenu::Window), tools_key);

  // A submenu outside the bar is taken without an error, and registers nothing.
  EXPECT_EQ(call("set_as_windows_menu_for_nsapp", R"({"rid": )" + dump_json(loose[0]) + "}"),
            "ok:null");
  EXPECT_FALSE(platform.system_menu(SystemMenu::Window));
  EXPECT_EQ(platform.system_menu(SystemMenu::Help), tools_key);
}

TEST_F(MenuTest, SecondHandlerForAnIdTakesOverAndTheFirstEnds) {
  const Json first = create("MenuItem", R"({"text": "A", "id": "same"})", 51);
  create("MenuItem", R"({"text": "B", "id": "same"})", 52);
  const Json menu = create("Menu");
  ok("append", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "items": [[)" +
                   dump_json(first[0]) + R"(, "MenuItem"]]})");
  ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  platform.choose_menu_entry(platform.application_menu()->entries[0].key);
  platform.pump();
  EXPECT_TRUE(page_got(52, "\"same\""));
  EXPECT_FALSE(page_got(51, "\"same\""));
  const auto& scripts = platform.webview(webview)->evaluated_scripts;
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), bridge::protocol::channel_end_script(51, 0)),
            scripts.end());
}

TEST_F(MenuTest, ContainerCommands) {
  const Json menu = create("Menu", R"({"id": "m"})");
  const std::string m = R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu")";
  ok("append", m + R"(, "items": [{"text": "A", "id": "a"}, {"text": "B", "id": "b"}]})");
  ok("prepend", m + R"(, "items": [{"text": "C", "id": "c"}, {"text": "D", "id": "d"}]})");
  ok("insert", m + R"(, "position": 1, "items": [{"text": "E", "id": "e"}, {"item": "Copy"}]})");
  ok("append",
     m + R"(, "items": [{"text": "Sub", "id": "s", "items": [{"text": "G", "id": "g"}]}]})");
  auto ids = [&] {
    std::string out;
    for (const auto& triple : ok("items", m + "}"))
      out += triple[1].get<std::string>().size() == 1 ? triple[1].get<std::string>() : "#";
    return out;
  };
  EXPECT_EQ(ids(), "de#cabs");
  const Json first = ok("items", m + "}");
  const Json second = ok("items", m + "}");
  EXPECT_NE(first[0][0], second[0][0]);  // a new rid every time
  EXPECT_EQ(first[2][2], "Predefined");
  EXPECT_EQ(ok("get", m + R"(, "id": "g"})"), Json());  // grandchildren are not searched
  EXPECT_EQ(ok("get", m + R"(, "id": "s"})")[2], "Submenu");
  EXPECT_EQ(ok("remove_at", m + R"(, "position": 7})"), Json());
  const Json removed = ok("remove_at", m + R"(, "position": 0})");
  EXPECT_EQ(removed[1], "d");
  EXPECT_EQ(removed[2], "MenuItem");
  EXPECT_EQ(ok("text", R"({"rid": )" + dump_json(removed[0]) + R"(, "kind": "MenuItem"})"), "D");
  ok("remove", m + R"(, "item": [)" + dump_json(first[1][0]) + R"(, "MenuItem"]})");
  EXPECT_EQ(ids(), "#cabs");
  EXPECT_EQ(call("remove", m + R"(, "item": [)" + dump_json(removed[0]) + R"(, "MenuItem"]})"),
            R"(error:"menu error: This menu item is not a child of this `Menu` or `Submenu`")");
}

TEST_F(MenuTest, FieldsAndTheirRules) {
  const Json check = create("Check", R"({"text": "&Open"})");
  const std::string c = R"({"rid": )" + dump_json(check[0]) + R"(, "kind": "Check")";
  EXPECT_EQ(ok("text", c + "}"), "&Open");  // kept as created
  EXPECT_EQ(ok("is_checked", R"({"rid": )" + dump_json(check[0]) + "}"), false);
  ok("set_text", c + R"(, "text": "Save && C&lose"})");
  EXPECT_EQ(ok("text", c + "}"), "Save & Close");
  ok("set_enabled", c + R"(, "enabled": false})");
  EXPECT_EQ(ok("is_enabled", c + "}"), false);
  ok("set_checked", R"({"rid": )" + dump_json(check[0]) + R"(, "checked": true})");
  EXPECT_EQ(ok("is_checked", R"({"rid": )" + dump_json(check[0]) + "}"), true);

  const Json icon = create("Icon");
  EXPECT_EQ(ok("text", R"({"rid": )" + dump_json(icon[0]) + R"(, "kind": "Icon"})"), "");
  const Json item = create("MenuItem", R"({"text": "&Open", "accelerator": "Cmd+O"})");
  EXPECT_EQ(ok("text", R"({"rid": )" + dump_json(item[0]) + R"(, "kind": "MenuItem"})"), "Open");
  const Json menu = create("Menu");
  const std::string i = R"({"rid": )" + dump_json(item[0]) + R"(, "kind": "MenuItem")";
  ok("append", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "items": [[)" +
                   dump_json(item[0]) + R"(, "MenuItem"], [)" + dump_json(icon[0]) +
                   R"(, "Icon"]]})");
  ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  auto entry = [&](std::size_t n) { return platform.application_menu()->entries.at(n); };
  EXPECT_EQ(shortcut(entry(0)), "Cmd+o");
  ASSERT_TRUE(entry(1).icon);
  EXPECT_EQ(entry(1).icon->system_name, "User");
  // A text that does not parse clears the accelerator and answers null.
  EXPECT_EQ(call("set_accelerator", i + R"(, "accelerator": "Cmd+Nope"})"), "ok:null");
  EXPECT_EQ(shortcut(entry(0)), "");
  ok("set_accelerator", i + R"(, "accelerator": "Shift+Super+K"})");
  EXPECT_EQ(entry(0).accelerator->modifiers, platform::Modifier::Shift | platform::Modifier::Super);
  // A key without key equivalent leaves the item as it was.
  EXPECT_EQ(call("set_accelerator", i + R"(, "accelerator": "Cmd+CapsLock"})"),
            R"(error:"menu error: Couldn't recognize \"CapsLock\" as a valid key for accelerator, )"
            R"(if you feel like it should be, please report this to )" +
                std::string(build_settings::kIssueTrackerUrl) + "\"");
  EXPECT_EQ(entry(0).accelerator->text, "k");
  ok("set_icon",
     R"({"rid": )" + dump_json(icon[0]) + R"(, "kind": "Icon", "icon": {"rgba": [1,2,3,4],
        "width": 1, "height": 1}})");
  ASSERT_TRUE(entry(1).icon && entry(1).icon->image);
  EXPECT_EQ(entry(1).icon->image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ok("set_icon", R"({"rid": )" + dump_json(icon[0]) + R"(, "kind": "Icon", "icon": null})");
  EXPECT_FALSE(entry(1).icon);
}

TEST_F(MenuTest, BadInputGetsItsTextAndLeavesNothingHalfBuilt) {
  const Json menu = create("Menu");
  const Json item = create("MenuItem", R"({"text": "A"})");
  const Json sub = create("Submenu", R"({"text": "S"})");
  const std::string m = R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu")";
  const std::string s = R"({"rid": )" + dump_json(sub[0]) + R"(, "kind": "Submenu")";
  const std::string rid = dump_json(item[0]);
  const std::string invalid = "error:\"The resource id " + rid + " is invalid.\"";
  const std::pair<std::string, std::string> cases[] = {
      {R"(is_checked|{"rid": )" + rid + "}", invalid},
      {R"(text|{"rid": )" + rid + R"(, "kind": "Check"})", invalid},
      {R"(text|{"rid": 1, "kind": "MenuItem"})", R"(error:"The resource id 1 is invalid.")"},
      {R"(text|{"rid": )" + rid + R"(, "kind": "Bogus"})",
       R"(error:"invalid args `kind` for command `text`: unknown variant `Bogus`, expected one of )"
       R"(`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`")"},
      {R"(items|{"rid": )" + rid + R"(, "kind": "MenuItem"})",
       R"(error:"unexpected menu item kind")"},
      {R"(text|)" + m + "}", R"(error:"unexpected menu item kind")"},
      {R"(set_icon|{"rid": )" + rid + R"(, "kind": "MenuItem", "icon": "Add"})",
       R"(error:"unexpected menu item kind")"},
      {R"(set_icon|{"rid": )" + rid + R"(, "kind": "MenuItem", "icon": 5.5})",
       R"(error:"invalid args `icon` for command `set_icon`: data did not match any variant of )"
       R"(untagged enum Icon")"},
      {R"(append|)" + m + R"(, "items": [{"id": "x"}]})",
       R"(error:"invalid args `items` for command `append`: data did not match any variant of )"
       R"(untagged enum MenuItemPayloadKind")"},
      {R"(append|)" + m + R"(, "items": [{"text": "I", "icon": "folder-file"}]})",
       R"(error:"expected RGBA image data, found a file path")"},
      {R"(append|)" + m + R"(, "items": [[)" + dump_json(menu[0]) + R"(, "Menu"]]})",
       R"(error:"menu error: a `Menu` cannot be added to a `Menu` or `Submenu`")"},
      {R"(append|)" + s + R"(, "items": [[)" + dump_json(sub[0]) + R"(, "Submenu"]]})",
       R"(error:"menu error: a `Submenu` cannot be added into itself or into one of its own )"
       R"(submenus")"},
      {R"(insert|)" + m + R"(, "position": 5, "items": [{"text": "late"}]})",
       R"(error:"menu error: the position 5 is past the end of this `Menu` or `Submenu` (0 )"
       R"x(items)")x"},
      {R"(new|{"kind": "Predefined", "handler": "__CHANNEL__:1"})",
       R"(error:"a `Predefined` menu item needs the option `item`")"},
      {R"(new|{"kind": "MenuItem", "handler": "__CHANNEL__:abc"})",
       R"(error:"invalid channel value `__CHANNEL__:abc`, expected a string in the )"
       R"(`__CHANNEL__:ID` format")"},
      {R"(new|{"kind": "MenuItem", "options": {"enabled": "yes"}, "handler": "__CHANNEL__:1"})",
       R"(error:"invalid args `options` for command `new`: invalid type: string \"yes\", )"
       R"(expected a boolean")"},
      {R"(new|{"kind": "Predefined", "options": {"item": "About"}, "handler": "__CHANNEL__:1"})",
       R"(error:"invalid args `options` for command `new`: invalid type: unit variant, expected )"
       R"(newtype variant")"},
      {R"(remove|)" + m + R"(, "item": [)" + rid + R"(, "MenuItem"]})",
       R"(error:"menu error: This menu item is not a child of this `Menu` or `Submenu`")"},
  };
  for (const auto& [request, expected] : cases) {
    const auto bar = request.find('|');
    EXPECT_EQ(call(request.substr(0, bar), request.substr(bar + 1)), expected) << request;
  }
  // Items added before a failing one stay; the failing one and those after it are not added.
  EXPECT_EQ(call("append", m + R"(, "items": [{"text": "ok"}, {"text": "bad", "accelerator":
                               "Cmd+CapsLock"}, {"text": "never"}]})")
                .substr(0, 42),
            R"(error:"menu error: Couldn't recognize \"Ca)");
  EXPECT_EQ(ok("items", m + "}").size(), 1u);
  // A submenu appended into its own child is refused too.
  const Json inner = ok("items", s + "}");
  ok("append", s + R"(, "items": [{"text": "Inner", "items": []}])" + "}");
  const Json child = ok("items", s + "}")[0];
  EXPECT_TRUE(call("append", R"({"rid": )" + dump_json(child[0]) +
                                 R"(, "kind": "Submenu", "items": [[)" + dump_json(sub[0]) +
                                 R"(, "Submenu"]]})")
                  .starts_with("error:\"menu error: a `Submenu` cannot be added into itself"));
  EXPECT_TRUE(inner.empty());
}

TEST_F(MenuTest, NestingIsBoundedLikeJsonWhicheverWayTheMenuGrows) {
  // One description 1,000 submenus deep is page JSON nested past the bound every request is held
  // to: refused with its text, nothing built.
  std::string description = R"({"text": "leaf", "id": "leaf", "handler": "__CHANNEL__:77"})";
  for (int level = 0; level < 1000; ++level)
    description = R"({"text": "level", "items": [)" + description + "]}";
  const std::string refused = call("new", R"({"kind":"Menu","options":{"items": [)" + description +
                                              R"(]},"handler":"__CHANNEL__:99"})");
  EXPECT_TRUE(refused.starts_with("error:JSON nested deeper than 128 levels"))
      << refused.substr(0, 80);

  // Built a level at a time, a menu may nest as deeply as JSON may, and no deeper: the submenu
  // chain stops at 128 levels, shown in a menu bar only while it leaves room for the bar itself.
  const std::string too_deep =
      "error:\"menu error: a `Menu` or `Submenu` cannot nest more than 128 levels deep\"";
  auto append = [&](const Json& container, const char* kind, const Json& item,
                    const char* item_kind) {
    return call("append", R"({"rid": )" + dump_json(container[0]) + R"(, "kind": ")" + kind +
                              R"(", "items": [[)" + dump_json(item[0]) + R"(, ")" + item_kind +
                              R"("]]})");
  };
  Json inner = create("Submenu", R"({"text": "level", "items": [{"text": "leaf", "id": "leaf",
                                     "handler": "__CHANNEL__:77"}]})");
  const Json deepest = inner;
  Json chain127;
  for (int level = 2; level <= 128; ++level) {
    const Json outer = create("Submenu", R"({"text": "level"})");
    ASSERT_EQ(append(outer, "Submenu", inner, "Submenu"), "ok:null") << level;
    inner = outer;
    if (level == 127)
      chain127 = inner;
  }
  const Json outer = create("Submenu", R"({"text": "level"})");
  EXPECT_EQ(append(outer, "Submenu", inner, "Submenu"), too_deep);
  const Json menu = create("Menu");
  EXPECT_EQ(append(menu, "Menu", inner, "Submenu"), too_deep);
  // From the other end: the deepest submenu, already 128 levels down, takes items but no submenu.
  EXPECT_EQ(append(deepest, "Submenu", create("MenuItem", R"({"text": "more"})"), "MenuItem"),
            "ok:null");
  EXPECT_EQ(append(deepest, "Submenu", create("Submenu", R"({"text": "more"})"), "Submenu"),
            too_deep);
  EXPECT_EQ(call("items", R"({"rid": )" + dump_json(outer[0]) + R"(, "kind": "Submenu"})"),
            "ok:[]");

  // 127 levels in a menu bar: shown, chosen and taken apart.
  ASSERT_EQ(append(menu, "Menu", chain127, "Submenu"), "ok:null");
  ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  const MenuEntry* entry = &platform.application_menu()->entries[0];
  int depth = 0;
  while (!entry->children.empty()) {
    entry = &entry->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 127);
  platform.choose_menu_entry(entry->key);
  platform.pump();
  EXPECT_TRUE(page_got(77, "\"leaf\""));
  ok("create_default", "{}");
  app.reset();  // takes the tree apart
}

TEST_F(MenuTest, ChangesUpdateTheBarInPlaceAndObjectsOutsideItDrawNothing) {
  const Json item = create("MenuItem", R"({"text": "Mix", "id": "mix"})");
  const Json check = create("Check", R"({"text": "Loop", "id": "loop"})");
  const Json submenu = create("Submenu", R"({"text": "Tools"})");
  ok("append", R"({"rid": )" + dump_json(submenu[0]) + R"(, "kind": "Submenu", "items": [[)" +
                   dump_json(item[0]) + R"(, "MenuItem"], [)" + dump_json(check[0]) +
                   R"(, "Check"]]})");
  const Json menu = create("Menu");
  ok("append", R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu", "items": [[)" +
                   dump_json(submenu[0]) + R"(, "Submenu"]]})");
  ok("set_as_app_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  platform.pump();
  const auto renders = platform.menu_bar_renders();
  const auto shown = [&](std::size_t n) {
    return platform.application_menu()->entries[0].children.at(n);
  };

  // Text, state, accelerator and icon of an entry the bar shows: that entry, in place.
  ok("set_text", R"({"rid": )" + dump_json(item[0]) + R"(, "kind": "MenuItem", "text": "Bounce"})");
  ok("set_enabled",
     R"({"rid": )" + dump_json(item[0]) + R"(, "kind": "MenuItem", "enabled": false})");
  ok("set_accelerator",
     R"({"rid": )" + dump_json(item[0]) + R"(, "kind": "MenuItem", "accelerator": "Ctrl+B"})");
  ok("set_checked", R"({"rid": )" + dump_json(check[0]) + R"(, "checked": true})");
  ok("set_text",
     R"({"rid": )" + dump_json(submenu[0]) + R"(, "kind": "Submenu", "text": "Mixes"})");
  platform.choose_menu_entry(shown(1).key);  // the check item toggles back
  platform.pump();
  EXPECT_EQ(platform.menu_bar_renders(), renders);
  EXPECT_EQ(platform.menu_entry_updates(), 6u);
  EXPECT_EQ(shown(0).text, "Bounce");
  EXPECT_FALSE(shown(0).enabled);
  EXPECT_EQ(shown(0).accelerator->text, "b");
  EXPECT_FALSE(shown(1).checked);
  EXPECT_EQ(platform.application_menu()->entries[0].text, "Mixes");

  // Objects the bar does not show draw nothing, whatever changes in them.
  const Json loose = create("Submenu", R"({"text": "Loose"})");
  const Json other = create("MenuItem", R"({"text": "Other"})");
  ok("append", R"({"rid": )" + dump_json(loose[0]) + R"(, "kind": "Submenu", "items": [[)" +
                   dump_json(other[0]) + R"(, "MenuItem"]]})");
  ok("set_text", R"({"rid": )" + dump_json(other[0]) + R"(, "kind": "MenuItem", "text": "O"})");
  ok("remove_at", R"({"rid": )" + dump_json(loose[0]) + R"(, "kind": "Submenu", "position": 0})");
  platform.pump();
  EXPECT_EQ(platform.menu_bar_renders(), renders);
  EXPECT_EQ(platform.menu_entry_updates(), 6u);

  // A change of what a shown container holds describes the bar again, once for many changes.
  for (int i = 0; i < 3; ++i)
    ok("append", R"({"rid": )" + dump_json(submenu[0]) +
                     R"(, "kind": "Submenu", "items": [{"text": "New"}]})");
  platform.pump();
  EXPECT_EQ(platform.menu_bar_renders(), renders + 3);  // one per command: each is its own task
  EXPECT_EQ(platform.application_menu()->entries[0].children.size(), 5u);
  // An entry added since is updated in place like the others.
  const Json added = ok("items", R"({"rid": )" + dump_json(submenu[0]) + R"(, "kind": "Submenu"})");
  ok("set_text",
     R"({"rid": )" + dump_json(added[4][0]) + R"(, "kind": "MenuItem", "text": "Last"})");
  EXPECT_EQ(shown(4).text, "Last");
}

TEST_F(MenuTest, ANewThatFailsEndsItsHandlerChannel) {
  EXPECT_EQ(call("new", R"({"kind": "Menu", "options": {"items": [[4242, "MenuItem"]]},
                           "handler": "__CHANNEL__:61"})"),
            "error:\"The resource id 4242 is invalid.\"");
  EXPECT_EQ(call("new", R"({"kind": "Predefined", "options": {"text": "x"},
                           "handler": "__CHANNEL__:62"})")
                .substr(0, 7),
            "error:\"");
  const auto& scripts = platform.webview(webview)->evaluated_scripts;
  for (std::uint32_t channel : {61u, 62u})
    EXPECT_NE(
        std::find(scripts.begin(), scripts.end(), bridge::protocol::channel_end_script(channel, 0)),
        scripts.end())
        << channel;
  // A `new` that succeeds keeps its channel open.
  create("MenuItem", R"({"text": "kept"})", 63);
  EXPECT_EQ(std::find(scripts.begin(), scripts.end(), bridge::protocol::channel_end_script(63, 0)),
            scripts.end());
}

TEST_F(MenuTest, PopupInTheCallingOrALabelledWindow) {
  const Json menu = create("Menu", R"({"items": [{"text": "A"}]})");
  const std::string m = R"({"rid": )" + dump_json(menu[0]) + R"(, "kind": "Menu")";
  EXPECT_EQ(call("popup", m + R"(, "at": {"Logical": {"x": 10.5, "y": 20}}})"), "ok:null");
  EXPECT_EQ(call("popup", m + R"(, "at": {"Physical": [30, 40]}, "window": "main"})"), "ok:null");
  EXPECT_EQ(call("popup", m + "}"), "ok:null");
  EXPECT_EQ(call("popup", m + R"(, "window": "nowhere"})"), "ok:null");
  EXPECT_EQ(call("popup", m + R"(, "at": {"Sideways": [1, 2]}})").substr(0, 47),
            "error:\"invalid args `at` for command `popup`: u");
  ASSERT_EQ(platform.popups().size(), 3u);
  EXPECT_EQ(platform.popups()[0].window, window);
  EXPECT_EQ(platform.popups()[0].at->x, 10.5);
  EXPECT_EQ(platform.popups()[1].at->y, 40.0);  // scale factor 1
  EXPECT_FALSE(platform.popups()[2].at);
  EXPECT_EQ(platform.popups()[0].menu.entries.at(0).text, "A");
  EXPECT_EQ(call("set_as_window_menu", R"({"rid": )" + dump_json(menu[0]) + "}"), "ok:null");
  const Json previous = ok("set_as_window_menu", R"({"rid": )" + dump_json(menu[0]) + "}");
  EXPECT_EQ(previous[1], menu[1]);
  EXPECT_EQ(
      call("set_as_window_menu", R"({"rid": )" + dump_json(menu[0]) + R"(, "window": "nowhere"})"),
      "ok:null");
}

}  // namespace
}  // namespace cadenzo::commands
