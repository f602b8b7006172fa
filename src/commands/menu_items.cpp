#include "commands/menu_items.hpp"

#include <algorithm>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "commands/accelerator.hpp"
#include "commands/image.hpp"

namespace cadenzo::commands {

const std::vector<std::string> kSystemImageNames = {
    "Add",
    "Advanced",
    "Bluetooth",
    "Bookmarks",
    "Caution",
    "ColorPanel",
    "ColumnView",
    "Computer",
    "EnterFullScreen",
    "Everyone",
    "ExitFullScreen",
    "FlowView",
    "Folder",
    "FolderBurnable",
    "FolderSmart",
    "FollowLinkFreestanding",
    "FontPanel",
    "GoLeft",
    "GoRight",
    "Home",
    "IChatTheater",
    "IconView",
    "Info",
    "InvalidDataFreestanding",
    "LeftFacingTriangle",
    "ListView",
    "LockLocked",
    "LockUnlocked",
    "MenuMixedState",
    "MenuOnState",
    "MobileMe",
    "MultipleDocuments",
    "Network",
    "Path",
    "PreferencesGeneral",
    "QuickLook",
    "RefreshFreestanding",
    "Refresh",
    "Remove",
    "RevealFreestanding",
    "RightFacingTriangle",
    "Share",
    "Slideshow",
    "SmartBadge",
    "StatusAvailable",
    "StatusNone",
    "StatusPartiallyAvailable",
    "StatusUnavailable",
    "StopProgressFreestanding",
    "StopProgress",
    "TrashEmpty",
    "TrashFull",
    "User",
    "UserAccounts",
    "UserGroup",
    "UserGuest",
};

namespace {

using bridge::Decoder;
using bridge::invalid_type;
using bridge::unknown_variant;

constexpr const char* kNoItemForm =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
constexpr const char* kNoIconForm = "data did not match any variant of untagged enum Icon";

// A key of an object: absent and null are both absent; a value of the wrong type fails.
template <typename T>
Result<std::optional<T>> optional_key(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return std::optional<T>();
  auto value = Decoder<T>::decode(*it);
  if (!value)
    return value.take_error();
  return std::optional<T>(std::move(*value));
}

// Whether `value` has one of the forms of an image description (converted only when needed).
bool fits_image(const Json& value) {
  if (value.is_string())
    return true;
  if (value.is_array())
    return Decoder<std::vector<std::uint8_t>>::decode(value).ok();
  if (value.is_number_integer() || value.is_number_unsigned())
    return Decoder<std::uint32_t>::decode(value).ok();
  if (!value.is_object() || !value.contains("rgba") || !value.contains("width") ||
      !value.contains("height"))
    return false;
  return Decoder<std::vector<std::uint8_t>>::decode(value["rgba"]).ok() &&
         Decoder<std::uint32_t>::decode(value["width"]).ok() &&
         Decoder<std::uint32_t>::decode(value["height"]).ok();
}

Result<AboutDescription> read_about(const Json& value) {
  if (!value.is_object())
    return make_error(invalid_type(value, "struct AboutMetadata"));
  AboutDescription about;
  const std::pair<const char*, std::optional<std::string> AboutDescription::*> texts[] = {
      {"name", &AboutDescription::name},
      {"version", &AboutDescription::version},
      {"shortVersion", &AboutDescription::short_version},
      {"comments", &AboutDescription::comments},
      {"copyright", &AboutDescription::copyright},
      {"license", &AboutDescription::license},
      {"website", &AboutDescription::website},
      {"websiteLabel", &AboutDescription::website_label},
      {"credits", &AboutDescription::credits},
  };
  for (const auto& [key, field] : texts) {
    TRY_ASSIGN(text, optional_key<std::string>(value, key));
    about.*field = std::move(text);
  }
  TRY_ASSIGN(authors, optional_key<std::vector<std::string>>(value, "authors"));
  about.authors = std::move(authors);
  if (auto it = value.find("icon"); it != value.end() && !it->is_null()) {
    if (!fits_image(*it))
      return make_error(kNotAnImageError);
    about.icon = *it;
  }
  return about;
}

// Whether `object` fits the keys of the form of `out.kind`: each listed key, when present and not
// null, has its type, and the required ones are there. A handler is read for kinds whose choice is
// reported, an accelerator for kinds whose accelerator pages set. Fills `out`.
Result<void> read_common(const Json& object, ItemDescription& out) {
  const bool with_accelerator = platform::sets<&platform::MenuKindTraits::accelerator>(out.kind);
  if (platform::is_reported(out.kind)) {
    TRY_ASSIGN(handler, optional_key<std::string>(object, "handler"));
    if (handler) {
      TRY_ASSIGN(callback, bridge::parse_channel_value(*handler));
      out.handler = callback;
    }
  }
  TRY_ASSIGN(id, optional_key<std::string>(object, "id"));
  out.id = std::move(id);
  TRY_ASSIGN(text, optional_key<std::string>(object, "text"));
  if (!text || !object.contains("text"))
    return make_error("missing field `text`");
  out.text = std::move(text);
  TRY_ASSIGN(enabled, optional_key<bool>(object, "enabled"));
  out.enabled = enabled;
  if (with_accelerator) {
    TRY_ASSIGN(accelerator, optional_key<std::string>(object, "accelerator"));
    out.accelerator = std::move(accelerator);
  }
  return {};
}

// A description of a new object of `kind`.
Result<ItemDescription> read_new_item(const Json& value, MenuKind kind) {
  ItemDescription out;
  out.kind = kind;
  switch (kind) {
    case MenuKind::Predefined: {
      if (!value.is_object() || !value.contains("item"))
        return make_error("missing field `item`");
      TRY_ASSIGN(item, read_predefined_name(value["item"]));
      out.item = std::move(item);
      TRY_ASSIGN(text, optional_key<std::string>(value, "text"));
      out.text = std::move(text);
      return out;
    }
    case MenuKind::Check: {
      if (!value.is_object())
        return make_error(invalid_type(value, "struct CheckMenuItemPayload"));
      TRY(read_common(value, out));
      auto checked = value.find("checked");
      if (checked == value.end())
        return make_error("missing field `checked`");
      TRY_ASSIGN(state, Decoder<bool>::decode(*checked));
      out.checked = state;
      return out;
    }
    case MenuKind::Icon: {
      if (!value.is_object())
        return make_error(invalid_type(value, "struct IconMenuItemPayload"));
      TRY(read_common(value, out));
      auto icon = value.find("icon");
      if (icon == value.end())
        return make_error("missing field `icon`");
      TRY_ASSIGN(read, read_icon(*icon));
      out.icon = std::move(read);
      return out;
    }
    case MenuKind::Submenu: {
      if (!value.is_object())
        return make_error(invalid_type(value, "struct SubmenuPayload"));
      TRY(read_common(value, out));
      auto items = value.find("items");
      if (items == value.end())
        return make_error("missing field `items`");
      TRY_ASSIGN(children, read_item_descriptions(*items));
      out.items = std::move(children);
      if (auto icon = value.find("icon"); icon != value.end() && !icon->is_null()) {
        TRY_ASSIGN(read, read_icon(*icon));
        out.icon = std::move(read);
      }
      return out;
    }
    case MenuKind::MenuItem:
      if (!value.is_object())
        return make_error(invalid_type(value, "struct MenuItemPayload"));
      TRY(read_common(value, out));
      return out;
    case MenuKind::Menu:
      break;
  }
  return make_error(kNoItemForm);
}

}  // namespace

Result<MenuKind> read_kind(const Json& value) {
  if (!value.is_string())
    return make_error(invalid_type(value, "variant identifier"));
  const auto name = value.get<std::string>();
  if (auto index = bridge::name_index(name, shell::kMenuKindNames))
    return static_cast<MenuKind>(*index);
  return make_error(unknown_variant(name, shell::kMenuKindNames));
}

Result<IconDescription> read_icon(const Json& value) {
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    if (std::find(kSystemImageNames.begin(), kSystemImageNames.end(), name) !=
        kSystemImageNames.end())
      return IconDescription{name, {}};
  }
  if (fits_image(value))
    return IconDescription{std::nullopt, value};
  return make_error(kNoIconForm);
}

Result<PredefinedName> read_predefined_name(const Json& value) {
  using platform::PredefinedAction;
  auto index_of = [](const std::string& name) {
    return bridge::name_index(name, shell::kPredefinedNames);
  };
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    auto index = index_of(name);
    if (!index)
      return make_error(unknown_variant(name, shell::kPredefinedNames));
    // The About entry always carries its metadata slot.
    if (static_cast<PredefinedAction>(*index) == PredefinedAction::About)
      return make_error("invalid type: unit variant, expected newtype variant");
    return PredefinedName{static_cast<PredefinedAction>(*index), std::nullopt};
  }
  if (value.is_object() && value.size() == 1) {
    const auto& name = value.begin().key();
    auto index = index_of(name);
    if (!index)
      return make_error(unknown_variant(name, shell::kPredefinedNames));
    if (static_cast<PredefinedAction>(*index) != PredefinedAction::About)
      return make_error("invalid type: newtype variant, expected unit variant");
    PredefinedName out{PredefinedAction::About, std::nullopt};
    if (!value.begin().value().is_null()) {
      TRY_ASSIGN(about, read_about(value.begin().value()));
      out.about = std::move(about);
    }
    return out;
  }
  return make_error(invalid_type(value, "enum PredefinedMenuItemKind"));
}

Result<std::pair<shell::ResourceId, MenuKind>> read_item_reference(const Json& value) {
  if (!value.is_array())
    return make_error(invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2)
    return make_error("invalid length " + std::to_string(value.size()) +
                      ", expected a tuple of size 2");
  TRY_ASSIGN(rid, Decoder<shell::ResourceId>::decode(value[0]));
  TRY_ASSIGN(kind, read_kind(value[1]));
  return std::pair{rid, kind};
}

Result<ItemDescription> read_item_description(const Json& value) {
  // No tag: the first form the value fits is taken, a reference before the new objects.
  if (auto reference = read_item_reference(value)) {
    ItemDescription out;
    out.reference = true;
    out.rid = reference->first;
    out.kind = reference->second;
    return out;
  }
  for (MenuKind kind : {MenuKind::Predefined, MenuKind::Check, MenuKind::Icon, MenuKind::Submenu,
                        MenuKind::MenuItem})
    if (auto read = read_new_item(value, kind))
      return read;
  return make_error(kNoItemForm);
}

Result<std::vector<ItemDescription>> read_item_descriptions(const Json& value) {
  if (!value.is_array())
    return make_error(invalid_type(value, "a sequence"));
  std::vector<ItemDescription> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    TRY_ASSIGN(item, read_item_description(element));
    out.push_back(std::move(item));
  }
  return out;
}

Result<NewItemOptions> read_new_item_options(const Json& value) {
  NewItemOptions out;
  if (value.is_null())
    return out;
  if (!value.is_object())
    return make_error(invalid_type(value, "struct NewOptions"));
  TRY_ASSIGN(id, optional_key<std::string>(value, "id"));
  TRY_ASSIGN(text, optional_key<std::string>(value, "text"));
  TRY_ASSIGN(enabled, optional_key<bool>(value, "enabled"));
  TRY_ASSIGN(checked, optional_key<bool>(value, "checked"));
  TRY_ASSIGN(accelerator, optional_key<std::string>(value, "accelerator"));
  out.id = std::move(id);
  out.text = std::move(text);
  out.enabled = enabled;
  out.checked = checked;
  out.accelerator = std::move(accelerator);
  if (auto it = value.find("item"); it != value.end() && !it->is_null()) {
    TRY_ASSIGN(item, read_predefined_name(*it));
    out.item = std::move(item);
  }
  if (auto it = value.find("icon"); it != value.end() && !it->is_null()) {
    TRY_ASSIGN(icon, read_icon(*it));
    out.icon = std::move(icon);
  }
  if (auto it = value.find("items"); it != value.end() && !it->is_null()) {
    TRY_ASSIGN(items, read_item_descriptions(*it));
    out.items = std::move(items);
  }
  return out;
}

Error menu_error(const Error& engine_error) {
  return make_error("menu error: " + engine_error.message);
}

// ---- Building -----------------------------------------------------------------------------------

namespace {

std::optional<platform::Accelerator> accelerator_of(const std::optional<std::string>& text) {
  // Text that does not parse gives no accelerator, silently.
  if (!text)
    return std::nullopt;
  auto parsed = parse_accelerator(*text);
  if (!parsed)
    return std::nullopt;
  return *parsed;
}

std::shared_ptr<const platform::MenuImage> to_menu_image(const Image& image) {
  auto out = std::make_shared<platform::MenuImage>();
  out->rgba = image.rgba();
  out->width = image.width();
  out->height = image.height();
  return out;
}

}  // namespace

Result<platform::MenuIcon> MenuBuilder::icon(const IconDescription& description) const {
  if (description.system_name)
    return platform::MenuIcon{*description.system_name, nullptr};
  TRY_ASSIGN(image, image_from_description(description.image, table));
  return platform::MenuIcon{{}, to_menu_image(*image)};
}

Result<std::shared_ptr<MenuObject>> lookup_menu_object(const shell::ResourceTable& table,
                                                       shell::ResourceId rid, MenuKind kind) {
  auto object = table.get_as<MenuObject>(rid);
  if (!object || object->kind() != kind)
    return make_error(shell::invalid_resource_id(rid));
  return object;
}

Result<std::shared_ptr<MenuObject>> MenuBuilder::build(const ItemDescription& d) const {
  if (d.reference)
    return lookup_menu_object(table, d.rid, d.kind);
  switch (d.kind) {
    case MenuKind::Predefined: {
      std::shared_ptr<platform::AboutMetadata> about;
      if (d.item.about) {
        const auto& a = *d.item.about;
        about = std::make_shared<platform::AboutMetadata>();
        about->name = a.name;
        about->version = a.version;
        about->short_version = a.short_version;
        about->authors = a.authors;
        about->comments = a.comments;
        about->copyright = a.copyright;
        about->license = a.license;
        about->website = a.website;
        about->website_label = a.website_label;
        about->credits = a.credits;
        if (a.icon) {
          TRY_ASSIGN(image, image_from_description(*a.icon, table));
          about->icon = to_menu_image(*image);
        }
      }
      return engine.create_predefined(d.item.action, d.text, std::move(about));
    }
    case MenuKind::Submenu: {
      shell::MenuItemFields fields;
      fields.id = d.id;
      fields.text = d.text.value_or("");
      fields.enabled = d.enabled.value_or(true);
      if (d.icon) {
        TRY_ASSIGN(read, icon(*d.icon));
        fields.icon = std::move(read);
      }
      TRY_ASSIGN(submenu, engine.create_item(MenuKind::Submenu, std::move(fields)));
      for (const auto& child : d.items) {
        TRY_ASSIGN(built, build(child));
        if (auto added = submenu->append(std::move(built)); !added)
          return menu_error(added.error());
      }
      return submenu;
    }
    case MenuKind::Check:
    case MenuKind::Icon:
    case MenuKind::MenuItem: {
      shell::MenuItemFields fields;
      fields.id = d.id;
      fields.text = d.text.value_or("");
      fields.enabled = d.enabled.value_or(true);
      fields.checked = d.checked;
      fields.accelerator = accelerator_of(d.accelerator);
      if (d.icon) {
        TRY_ASSIGN(read, icon(*d.icon));
        fields.icon = std::move(read);
      }
      TRY_ASSIGN(item, engine.create_item(d.kind, std::move(fields)));
      if (d.handler && bind_handler)
        bind_handler(item->id(), *d.handler);
      return item;
    }
    case MenuKind::Menu:
      break;
  }
  return make_error(shell::kUnexpectedMenuKind);
}

Result<std::shared_ptr<MenuObject>> MenuBuilder::build_new(MenuKind kind,
                                                           const NewItemOptions& options) const {
  if (kind == MenuKind::Menu) {
    TRY_ASSIGN(menu, engine.create_menu(options.id));
    for (const auto& child : options.items.value_or(std::vector<ItemDescription>{})) {
      TRY_ASSIGN(built, build(child));
      if (auto added = menu->append(std::move(built)); !added)
        return menu_error(added.error());
    }
    return menu;
  }
  ItemDescription d;
  d.id = options.id;
  d.text = options.text.value_or("");
  d.enabled = options.enabled;
  d.accelerator = options.accelerator;
  d.kind = kind;
  switch (kind) {
    case MenuKind::Predefined:
      if (!options.item)
        return make_error("a `Predefined` menu item needs the option `item`");
      d.item = *options.item;
      d.text = options.text;
      break;
    case MenuKind::Submenu:
      d.items = options.items.value_or(std::vector<ItemDescription>{});
      d.icon = options.icon;
      break;
    case MenuKind::Check:
      d.checked = options.checked.value_or(false);
      break;
    case MenuKind::Icon:
      d.icon = options.icon.value_or(IconDescription{"User", {}});
      break;
    default:
      break;
  }
  return build(d);
}

}  // namespace cadenzo::commands
