#pragma once

// How pages describe menu objects: kind names, item descriptions, icons, predefined item names,
// About metadata and the options of `new`. Reading turns JSON into these records, with the JSON
// reader's texts when a value fits no form; building turns a record into engine objects, looking
// references and images up in the calling web view's resource table.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/menu.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::commands {

using shell::MenuKind;
using shell::MenuObject;

// The 56 system image names, in their declared order.
extern const std::vector<std::string> kSystemImageNames;

struct IconDescription {
  std::optional<std::string> system_name;
  Json image;  // an image description, when not a system image
};

struct AboutDescription {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website,
      website_label, credits;
  std::optional<std::vector<std::string>> authors;
  std::optional<Json> icon;  // an image description
};

struct PredefinedName {
  platform::PredefinedAction action = platform::PredefinedAction::Separator;
  std::optional<AboutDescription> about;  // About only; absent for {"About": null}
};

struct ItemDescription {
  // A reference [rid, kind] to an object the page holds, or a new object of `kind` (never Menu).
  bool reference = false;
  shell::ResourceId rid = 0;  // reference
  MenuKind kind = MenuKind::MenuItem;
  // Predefined.
  PredefinedName item;
  // The others.
  std::optional<std::uint32_t> handler;
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<IconDescription> icon;
  std::vector<ItemDescription> items;
};

// The options of `new`; every key optional.
struct NewItemOptions {
  std::optional<std::string> id, text, accelerator;
  std::optional<bool> enabled, checked;
  std::optional<PredefinedName> item;
  std::optional<IconDescription> icon;
  std::optional<std::vector<ItemDescription>> items;
};

// ---- Reading: the error is the JSON reader's text --------------------------------------------
Result<MenuKind> read_kind(const Json& value);
Result<IconDescription> read_icon(const Json& value);
Result<PredefinedName> read_predefined_name(const Json& value);
Result<ItemDescription> read_item_description(const Json& value);
Result<std::vector<ItemDescription>> read_item_descriptions(const Json& value);
Result<NewItemOptions> read_new_item_options(const Json& value);
// An item reference [rid, kind].
Result<std::pair<shell::ResourceId, MenuKind>> read_item_reference(const Json& value);

// The object `rid` names in `table` when it is of `kind`; otherwise the invalid-rid text.
Result<std::shared_ptr<MenuObject>> lookup_menu_object(const shell::ResourceTable& table,
                                                       shell::ResourceId rid, MenuKind kind);

// ---- Building: the error is the command's rejection -------------------------------------------
struct MenuBuilder {
  shell::MenuEngine& engine;
  const shell::ResourceTable& table;
  // Puts the channel `callback` of the calling web view under `id` in the menu channel table.
  std::function<void(const std::string& id, std::uint32_t callback)> bind_handler;

  Result<std::shared_ptr<MenuObject>> build(const ItemDescription& description) const;
  Result<std::shared_ptr<MenuObject>> build_new(MenuKind kind, const NewItemOptions& options) const;
  Result<platform::MenuIcon> icon(const IconDescription& description) const;
};

// An engine failure as a page sees it: "menu error: {text}".
Error menu_error(const Error& engine_error);

}  // namespace cadenzo::commands
