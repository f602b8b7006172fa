// Menu descriptions as pages send them (the `items` and `options` of the menu commands): every
// reader of src/commands/menu_items.* on one JSON value, and what reads is built in a menu engine
// on the headless platform, as the menu module builds it. The JSON is read with the limits the
// command channel applies, so that only values a page can send get here.
//
// Checked besides crashes: a reader answers the same for the same value; every refusal says
// why; a description that reads builds an object of the kind it names, or is refused with a text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/limits.hpp"
#include "commands/image.hpp"
#include "commands/menu_items.hpp"
#include "platform/headless/headless_platform.hpp"

namespace {

using namespace cadenzo;
using commands::MenuKind;

template <typename T>
void refusal_says_why(const Result<T>& result) {
  if (!result && result.error().message.empty())
    std::abort();
}

template <typename T, typename Read>
Result<T> read_twice(Read read, const Json& value) {
  auto first = read(value);
  auto second = read(value);
  if (first.ok() != second.ok() || (!first && first.error().message != second.error().message))
    std::abort();
  refusal_says_why(first);
  return first;
}

void built_as_described(const Result<std::shared_ptr<shell::MenuObject>>& built, MenuKind kind) {
  refusal_says_why(built);
  if (built && (*built)->kind() != kind)
    std::abort();
}

struct Engine {
  Engine() {
    engine = shell::MenuEngine::create(platform, "Cadenzo");
    // Objects a description may name by rid: a menu, a submenu, an item and an image.
    engine_objects.push_back(engine->create_menu(std::nullopt).value());
    engine_objects.push_back(engine->create_item(MenuKind::Submenu, {}).value());
    engine_objects.push_back(engine->create_item(MenuKind::MenuItem, {}).value());
    for (const auto& object : engine_objects)
      table.add(object);
    table.add(std::make_shared<commands::Image>(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1));
  }
  commands::MenuBuilder builder() {
    return {*engine, table, [](const std::string&, std::uint32_t) {}};
  }

  platform::headless::HeadlessPlatform platform;
  std::shared_ptr<shell::MenuEngine> engine;
  std::vector<std::shared_ptr<shell::MenuObject>> engine_objects;
  shell::ResourceTable table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As the command channel reads a body: no deeper than the nesting limit.
  int depth = 0;
  Json value;
  try {
    value = Json::parse(text, [&depth](int at, Json::parse_event_t, Json&) {
      depth = std::max(depth, at);
      return true;
    });
  } catch (const Json::exception&) {
    return 0;
  }
  if (static_cast<std::size_t>(depth) > kMaxNestingDepth)
    return 0;

  (void)read_twice<MenuKind>(commands::read_kind, value);
  (void)read_twice<commands::IconDescription>(commands::read_icon, value);
  (void)read_twice<commands::PredefinedName>(commands::read_predefined_name, value);
  (void)read_twice<std::pair<shell::ResourceId, MenuKind>>(commands::read_item_reference, value);
  auto items =
      read_twice<std::vector<commands::ItemDescription>>(commands::read_item_descriptions, value);
  auto item = read_twice<commands::ItemDescription>(commands::read_item_description, value);
  auto options = read_twice<commands::NewItemOptions>(commands::read_new_item_options, value);

  Engine engine;
  const auto builder = engine.builder();
  if (item)
    built_as_described(builder.build(*item), item->kind);
  if (items)
    for (const auto& each : *items)
      built_as_described(builder.build(each), each.kind);
  if (options)
    for (MenuKind kind : {MenuKind::Menu, MenuKind::MenuItem, MenuKind::Predefined,
                          MenuKind::Submenu, MenuKind::Check, MenuKind::Icon})
      built_as_described(builder.build_new(kind, *options), kind);
  return 0;
}
