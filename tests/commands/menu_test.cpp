// The readers of what a page says about menus: labels, item descriptions, kinds and icons.

#include <gtest/gtest.h>

#include "commands/menu_items.hpp"

namespace cadenzo::commands {
namespace {

using platform::MenuEntry;
using platform::MenuKind;
using platform::PredefinedAction;

TEST(MenuLabels, MnemonicMarksAreCleaned) {
  const std::pair<const char*, const char*> cases[] = {
      {"C&lose Window", "Close Window"},
      {"Save && Close", "Save & Close"},
      {"&Open", "Open"},
      {"&&&", "&"},
      {"&", ""},
      {"a&&&&b", "a&&b"},
      {"no marks", "no marks"},
      {"trailing&", "trailing"},
  };
  for (const auto& [given, shown] : cases)
    EXPECT_EQ(shell::clean_mnemonics(given), shown) << given;
}

// "ok" when the description reads, with its form; else the reader's text.
std::string read(const char* json) {
  auto read = read_item_description(Json::parse(json));
  if (!read)
    return "error:" + read.error().message;
  if (read->reference)
    return "Reference";
  return read->kind == MenuKind::MenuItem ? "Plain" : std::string(menu_kind_name(read->kind));
}

TEST(MenuItemDescriptions, FirstFittingFormIsTaken) {
  const std::string no_form =
      "error:data did not match any variant of untagged enum MenuItemPayloadKind";
  const std::pair<const char*, std::string> cases[] = {
      {R"([7, "Check"])", "Reference"},
      {R"({"text": "Open"})", "Plain"},
      {R"({"text": "Dark mode", "checked": false})", "Check"},
      {R"({"text": "Dark mode", "checked": false, "items": []})", "Check"},
      {R"({"text": "Tools", "items": [], "icon": "Add"})", "Icon"},
      {R"({"text": "Tools", "items": [{"text": "A"}]})", "Submenu"},
      {R"({"text": "Tools", "icon": {"rgba": [1,2,3,4], "width": 1, "height": 1}})", "Icon"},
      {R"({"text": "Tools", "icon": "not-a-system-name"})", "Icon"},  // a file path, refused later
      {R"({"item": "Copy"})", "Predefined"},
      {R"({"item": "Copy", "text": "Copy Link"})", "Predefined"},
      {R"({"item": {"About": null}})", "Predefined"},
      {R"({"item": {"About": {"name": "X", "authors": ["a"]}}})", "Predefined"},
      {R"({"text": "X", "handler": "__CHANNEL__:12", "accelerator": null, "enabled": null})",
       "Plain"},
      // A submenu whose items do not read falls to the plain form, which ignores `items`.
      {R"({"text": "Tools", "items": [{"bad": 1}]})", "Plain"},
      {R"({"text": "X", "handler": "CHANNEL:1"})", no_form},
      {R"({"item": "About"})", no_form},
      {R"({"item": "Bogus"})", no_form},
      {R"({"id": "x"})", no_form},
      {R"({"text": 5})", no_form},
      {R"({"text": "X", "enabled": "yes"})", no_form},
      {R"([7, "Bogus"])", no_form},
      {R"([7])", no_form},
      {R"("Copy")", no_form},
      {R"({"text": "X", "checked": true, "icon": true})", "Check"},
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(read(json), expected) << json;
}

TEST(MenuItemDescriptions, NamesKindsAndIconsWithTheReadersTexts) {
  EXPECT_EQ(read_kind(Json("Bogus")).error().message,
            "unknown variant `Bogus`, expected one of `Menu`, `MenuItem`, `Predefined`, "
            "`Submenu`, `Check`, `Icon`");
  EXPECT_EQ(static_cast<int>(*read_kind(Json("Icon"))), static_cast<int>(MenuKind::Icon));
  EXPECT_EQ(read_predefined_name(Json("About")).error().message,
            "invalid type: unit variant, expected newtype variant");
  EXPECT_TRUE(
      read_predefined_name(Json("Pasta"))
          .error()
          .message.starts_with(
              "unknown variant `Pasta`, expected one of `Separator`, `Copy`, `Cut`, `Paste`"));
  EXPECT_EQ(kSystemImageNames.size(), 56u);
  EXPECT_EQ(read_icon(Json("Add"))->system_name, "Add");
  EXPECT_EQ(read_icon(Json("UserGuest"))->system_name, "UserGuest");
  EXPECT_FALSE(read_icon(Json("add"))->system_name);  // case matters: a file path
  EXPECT_EQ(read_icon(Json(true)).error().message,
            "data did not match any variant of untagged enum Icon");
  EXPECT_EQ(read_icon(Json::parse(R"({"rgba": [1], "width": 1})")).error().message,
            "data did not match any variant of untagged enum Icon");
}

}  // namespace
}  // namespace cadenzo::commands
