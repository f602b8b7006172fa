// The `menu` module: pages build, change, show and hear native menus. Objects handed to a page
// live in the calling web view's resource table; clicks come back on the channels pages gave.

#include <mutex>
#include <unordered_map>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "commands/accelerator.hpp"
#include "commands/menu_items.hpp"
#include "commands/modules.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::Invocation;
using shell::MenuObject;
using shell::ResourceTable;
using Object = std::shared_ptr<MenuObject>;

// The kinds each command accepts: those whose field pages may read and set (platform_menu.hpp).
using platform::MenuKindTraits;
constexpr auto has_text = &platform::sets<&MenuKindTraits::text>;
constexpr auto has_enabled_flag = &platform::sets<&MenuKindTraits::enabled>;
constexpr auto has_accelerator = &platform::sets<&MenuKindTraits::accelerator>;
constexpr auto has_icon = &platform::sets<&MenuKindTraits::icon>;

class MenuModule final : public bridge::Module {
 public:
  explicit MenuModule(MenuServices services) : m_services(std::move(services)) {}

  std::string_view name() const override { return "menu"; }

  void on_event(const shell::RunEvent& event) override {
    const auto* menu = std::get_if<shell::run_event::MenuEvent>(&event);
    if (!menu)
      return;
    std::lock_guard lock(m_channels_mutex);
    if (auto it = m_channels.find(menu->id); it != m_channels.end())
      it->second.send_json(dump_json(Json(menu->id)));
  }

  std::vector<Command> commands() override {
    using Self = MenuModule;
    auto sync = [this](std::string name, auto body) {
      return Command::sync(name, bridge::answering([this, body](Invocation& invocation) {
                             return (this->*body)(invocation);
                           }));
    };
    // Commands that show or replace a menu the bar or a window draws run on the main thread, which
    // owns windows, web views and menus: the worker only hands them over and no worker waits. A
    // loop that has ended answers with its error.
    auto on_main = [this](std::string name, auto body) {
      return Command::async(name, [this, body](Invocation& invocation) {
        m_services.main_thread.post([this, body, invocation](bool running) mutable {
          if (!running)
            return invocation.responder->reject(platform::kLoopEndedError);
          bridge::answering([this, body](Invocation& here) { return (this->*body)(here); })(
              invocation);
        });
      });
    };
    // For a command that may answer later itself (bridge::AnsweredLater). Its body runs on the
    // main thread too; a loop that ended before it ran answers null.
    auto deferred = [this](std::string name, auto body) {
      return Command::async(name, [this, body](Invocation& invocation) {
        m_services.main_thread.post([this, body, invocation](bool running) mutable {
          if (!running)
            return invocation.responder->resolve(nullptr);
          bridge::answering([this, body](Invocation& here) { return (this->*body)(here); })(
              invocation);
        });
      });
    };
    return {
        sync("new", &Self::create),
        sync("append", &Self::append),
        sync("prepend", &Self::prepend),
        sync("insert", &Self::insert),
        sync("remove", &Self::remove),
        sync("remove_at", &Self::remove_at),
        sync("items", &Self::items),
        sync("get", &Self::get),
        deferred("popup", &Self::popup),
        sync("create_default", &Self::create_default),
        on_main("set_as_app_menu", &Self::set_as_app_menu),
        on_main("set_as_window_menu", &Self::set_as_window_menu),
        sync("text", &Self::text),
        sync("set_text", &Self::set_text),
        sync("is_enabled", &Self::is_enabled),
        sync("set_enabled", &Self::set_enabled),
        sync("set_accelerator", &Self::set_accelerator),
        sync("set_as_windows_menu_for_nsapp", &Self::register_window_menu),
        sync("set_as_help_menu_for_nsapp", &Self::register_help_menu),
        sync("is_checked", &Self::is_checked),
        sync("set_checked", &Self::set_checked),
        sync("set_icon", &Self::set_icon),
    };
  }

 private:
  // ---- Arguments and lookups ----

  static Result<MenuKind> kind_arg(const Args& args) {
    TRY_ASSIGN(value, args.required<Json>("kind"));
    auto kind = read_kind(value);
    if (!kind)
      return args.failure("kind", kind.error().message);
    return kind;
  }

  static Result<std::vector<ItemDescription>> items_arg(const Args& args) {
    TRY_ASSIGN(value, args.required<Json>("items"));
    auto items = read_item_descriptions(value);
    if (!items)
      return args.failure("items", items.error().message);
    return items;
  }

  Result<std::shared_ptr<shell::WebView>> webview_of(const Invocation& invocation) {
    auto webview = m_services.webviews.get(invocation.webview_label);
    if (!webview)
      return make_error(bridge::kWebViewGoneError);
    return webview;
  }

  // The object a command names: by `rid` and `kind`, or by `rid` alone when the command implies
  // the kind.
  struct Named {
    shell::ResourceId rid = 0;
    MenuKind kind = MenuKind::Menu;
  };
  // A named object found in the calling web view's table, which the web view keeps alive.
  struct Found {
    std::shared_ptr<shell::WebView> webview;
    Object object;
    ResourceTable& table() const { return webview->resources(); }
  };

  // Reads `rid` and, unless the command implies it, `kind`: the first arguments of every command
  // on an object, read before its own.
  static Result<Named> named_arg(const Args& args, std::optional<MenuKind> implied = std::nullopt) {
    TRY_ASSIGN(rid, args.required<shell::ResourceId>("rid"));
    if (implied)
      return Named{rid, *implied};
    TRY_ASSIGN(kind, kind_arg(args));
    return Named{rid, kind};
  }

  static Result<void> check_kind(MenuKind kind, bool (*accepts)(MenuKind)) {
    if (accepts && !accepts(kind))
      return make_error(shell::kUnexpectedMenuKind);
    return {};
  }

  // Once the command's own arguments are read: refuses a kind it does not take, then looks the
  // object up.
  Result<Found> find(const Invocation& invocation, const Named& named,
                     bool (*accepts)(MenuKind) = nullptr) {
    TRY(check_kind(named.kind, accepts));
    TRY_ASSIGN(webview, webview_of(invocation));
    TRY_ASSIGN(object, lookup_menu_object(webview->resources(), named.rid, named.kind));
    return Found{std::move(webview), std::move(object)};
  }

  // Adds `object` to the table: [rid, id].
  static Json pair(ResourceTable& table, const Object& object) {
    return Json::array({table.add(object), object->id()});
  }
  // [rid, id, kind].
  static Json triple(ResourceTable& table, const Object& object) {
    return Json::array(
        {table.add(object), object->id(), std::string(shell::menu_kind_name(object->kind()))});
  }

  MenuBuilder builder(const Invocation& invocation, const ResourceTable& table) {
    return MenuBuilder{
        m_services.menus, table,
        [this, label = invocation.webview_label](const std::string& id, std::uint32_t callback) {
          bind(id, make_channel(callback, label));
        }};
  }

  // The channel may outlive the application (the module's table is torn down after it): its
  // sink knows when the application is gone.
  bridge::Channel make_channel(std::uint32_t callback, const std::string& webview_label) const {
    return bridge::Channel(callback, webview_label, m_services.channel_data,
                           m_services.scripts.sink());
  }

  void bind(const std::string& id, bridge::Channel channel) {
    std::optional<bridge::Channel> replaced;
    {
      std::lock_guard lock(m_channels_mutex);
      auto [it, inserted] = m_channels.try_emplace(id, channel);
      if (!inserted) {
        replaced.emplace(std::move(it->second));
        it->second = std::move(channel);
      }
    }
    // The replaced channel is let go outside the lock: its end message is sent when it is.
  }

  // The window a command shows a menu in: the labelled one, else the caller's. nullptr when a
  // labelled window does not exist.
  std::shared_ptr<shell::Window> window_for(const Invocation& invocation,
                                            const std::optional<std::string>& label) {
    return m_services.windows.get(label ? *label : invocation.window_label);
  }

  // Appends, prepends or inserts the described items in order.
  Result<std::nullptr_t> add_items(Invocation& invocation, const char* command,
                                   std::optional<std::size_t> position, bool at_front) {
    Args args(invocation, command);
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(items, items_arg(args));
    std::optional<std::uint64_t> insert_at;
    if (position) {
      TRY_ASSIGN(at, args.required<std::uint64_t>("position"));
      insert_at = at;
    }
    TRY_ASSIGN(container, find(invocation, named, &shell::is_container));
    const auto build = builder(invocation, container.table());
    std::size_t index = 0;
    for (const auto& description : items) {
      TRY_ASSIGN(item, build.build(description));
      Result<void> added = insert_at  ? container.object->insert(item, *insert_at + index)
                           : at_front ? container.object->insert(item, 0)
                                      : container.object->append(item);
      if (!added)
        return menu_error(added.error());
      ++index;
    }
    return nullptr;
  }

  // ---- Commands ----

  Result<Json> create(Invocation& invocation) {
    Args args(invocation, "new");
    TRY_ASSIGN(kind, kind_arg(args));
    TRY_ASSIGN(options_value, args.optional<Json>("options"));
    auto options = read_new_item_options(options_value.value_or(Json()));
    if (!options)
      return args.failure("options", options.error().message);
    TRY_ASSIGN(handler, args.required<std::string>("handler"));
    TRY_ASSIGN(callback, bridge::parse_channel_value(handler));
    // Held from here: when the command fails, letting it go sends the page its end message.
    auto handler_channel = make_channel(callback, invocation.webview_label);
    TRY_ASSIGN(webview, webview_of(invocation));
    auto& table = webview->resources();
    TRY_ASSIGN(object, builder(invocation, table).build_new(kind, *options));
    Json answer = pair(table, object);
    bind(object->id(), std::move(handler_channel));
    return answer;
  }

  Result<Json> create_default(Invocation& invocation) {
    TRY_ASSIGN(webview, webview_of(invocation));
    TRY_ASSIGN(menu, m_services.menus.create_default(m_services.context));
    return pair(webview->resources(), menu);
  }

  Result<std::nullptr_t> append(Invocation& invocation) {
    return add_items(invocation, "append", std::nullopt, false);
  }
  Result<std::nullptr_t> prepend(Invocation& invocation) {
    return add_items(invocation, "prepend", std::nullopt, true);
  }
  Result<std::nullptr_t> insert(Invocation& invocation) {
    return add_items(invocation, "insert", std::size_t{0}, false);
  }

  Result<std::nullptr_t> remove(Invocation& invocation) {
    Args args(invocation, "remove");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(item_value, args.required<Json>("item"));
    auto reference = read_item_reference(item_value);
    if (!reference)
      return args.failure("item", reference.error().message);
    TRY_ASSIGN(container, find(invocation, named, &shell::is_container));
    TRY_ASSIGN(item, lookup_menu_object(container.table(), reference->first, reference->second));
    if (auto removed = container.object->remove(*item); !removed)
      return menu_error(removed.error());
    return nullptr;
  }

  Result<Json> remove_at(Invocation& invocation) {
    Args args(invocation, "remove_at");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(position, args.required<std::uint64_t>("position"));
    TRY_ASSIGN(container, find(invocation, named, &shell::is_container));
    TRY_ASSIGN(removed, container.object->remove_at(position));
    if (!removed)
      return Json(nullptr);
    return triple(container.table(), removed);
  }

  Result<Json> items(Invocation& invocation) {
    Args args(invocation, "items");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(container, find(invocation, named, &shell::is_container));
    TRY_ASSIGN(children, container.object->items());
    Json out = Json::array();
    for (const auto& child : children)
      out.push_back(triple(container.table(), child));
    return out;
  }

  Result<Json> get(Invocation& invocation) {
    Args args(invocation, "get");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(id, args.required<std::string>("id"));
    TRY_ASSIGN(container, find(invocation, named, &shell::is_container));
    TRY_ASSIGN(child, container.object->child_with_id(id));
    if (!child)
      return Json(nullptr);
    return triple(container.table(), child);
  }

  // A placement: {"Physical": {x, y} or [x, y]} in pixels, {"Logical": ...} in points.
  static Result<std::pair<bool, platform::PointF>> read_placement(const Json& value) {
    if (!value.is_object() || value.size() != 1)
      return make_error(invalid_type(value, "enum Position"));
    const auto& key = value.begin().key();
    const auto& inner = value.begin().value();
    if (key != "Physical" && key != "Logical")
      return make_error("unknown variant `" + key + "`, expected `Physical` or `Logical`");
    const bool physical = key == "Physical";
    Json x, y;
    if (inner.is_array() && inner.size() == 2) {
      x = inner[0];
      y = inner[1];
    } else if (inner.is_object() && inner.contains("x") && inner.contains("y")) {
      x = inner["x"];
      y = inner["y"];
    } else {
      return make_error(
          invalid_type(inner, physical ? "struct PhysicalPosition" : "struct LogicalPosition"));
    }
    if (physical) {
      TRY_ASSIGN(px, bridge::Decoder<std::int32_t>::decode(x));
      TRY_ASSIGN(py, bridge::Decoder<std::int32_t>::decode(y));
      return std::pair{true, platform::PointF{double(px), double(py)}};
    }
    TRY_ASSIGN(lx, bridge::Decoder<double>::decode(x));
    TRY_ASSIGN(ly, bridge::Decoder<double>::decode(y));
    return std::pair{false, platform::PointF{lx, ly}};
  }
  static std::string invalid_type(const Json& value, const char* expected) {
    return bridge::invalid_type(value, expected);
  }

  // Null at once when the window is not there; else the answer comes once the menu has closed.
  Result<bridge::NowOrLater<std::nullptr_t>> popup(Invocation& invocation) {
    Args args(invocation, "popup");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(label, args.optional<std::string>("window"));
    TRY_ASSIGN(at_value, args.optional<Json>("at"));
    std::optional<std::pair<bool, platform::PointF>> placement;
    if (at_value) {
      auto read = read_placement(*at_value);
      if (!read)
        return args.failure("at", read.error().message);
      placement = *read;
    }
    // A window that is not there answers before the menu is looked up.
    TRY(check_kind(named.kind, &shell::is_container));
    auto window = window_for(invocation, label);
    if (!window)
      return bridge::NowOrLater<std::nullptr_t>(nullptr);
    TRY_ASSIGN(found, find(invocation, named));
    // Run on the main thread: the answer goes from there once the menu has closed, or at once when
    // it could not be shown. No worker waits meanwhile, so a menu left open neither holds a worker
    // nor keeps the application from ending.
    std::optional<platform::PointF> at;
    if (placement) {
      at = placement->second;
      // Physical pixels become points by the window's backing scale factor.
      if (placement->first) {
        const auto scale = window->platform_window().scale_factor();
        const double factor = scale && *scale > 0 ? *scale : 1.0;
        at->x /= factor;
        at->y /= factor;
      }
    }
    auto responder = invocation.responder;
    TRY(m_services.menus.popup(*found.object, window->platform_window(), at,
                               [responder] { responder->resolve(nullptr); }));
    return bridge::NowOrLater<std::nullptr_t>(bridge::AnsweredLater{});
  }

  Result<Json> set_as_app_menu(Invocation& invocation) {
    Args args(invocation, "set_as_app_menu");
    TRY_ASSIGN(named, named_arg(args, MenuKind::Menu));
    TRY_ASSIGN(menu, find(invocation, named));
    TRY_ASSIGN(previous, m_services.menus.set_application_menu(menu.object));
    if (!previous)
      return Json(nullptr);
    return pair(menu.table(), previous);
  }

  Result<Json> set_as_window_menu(Invocation& invocation) {
    Args args(invocation, "set_as_window_menu");
    TRY_ASSIGN(named, named_arg(args, MenuKind::Menu));
    TRY_ASSIGN(label, args.optional<std::string>("window"));
    auto window = window_for(invocation, label);
    if (!window)
      return Json(nullptr);
    TRY_ASSIGN(menu, find(invocation, named));
    TRY_ASSIGN(previous, m_services.menus.set_window_menu(window->label(), menu.object));
    if (!previous)
      return Json(nullptr);
    return pair(menu.table(), previous);
  }

  // A command that reads nothing but the object.
  Result<Object> object_arg(const Invocation& invocation, const Args& args,
                            bool (*accepts)(MenuKind)) {
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(found, find(invocation, named, accepts));
    return found.object;
  }
  Result<Object> implied_object_arg(const Invocation& invocation, const Args& args, MenuKind kind) {
    TRY_ASSIGN(named, named_arg(args, kind));
    TRY_ASSIGN(found, find(invocation, named));
    return found.object;
  }

  Result<std::string> text(Invocation& invocation) {
    Args args(invocation, "text");
    TRY_ASSIGN(object, object_arg(invocation, args, has_text));
    return object->text();
  }

  Result<std::nullptr_t> set_text(Invocation& invocation) {
    Args args(invocation, "set_text");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(text, args.required<std::string>("text"));
    TRY_ASSIGN(found, find(invocation, named, has_text));
    TRY(found.object->set_text(std::move(text)));
    return nullptr;
  }

  Result<bool> is_enabled(Invocation& invocation) {
    Args args(invocation, "is_enabled");
    TRY_ASSIGN(object, object_arg(invocation, args, has_enabled_flag));
    return object->is_enabled();
  }

  Result<std::nullptr_t> set_enabled(Invocation& invocation) {
    Args args(invocation, "set_enabled");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(enabled, args.required<bool>("enabled"));
    TRY_ASSIGN(found, find(invocation, named, has_enabled_flag));
    TRY(found.object->set_enabled(enabled));
    return nullptr;
  }

  Result<std::nullptr_t> set_accelerator(Invocation& invocation) {
    Args args(invocation, "set_accelerator");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(text, args.optional<std::string>("accelerator"));
    TRY_ASSIGN(found, find(invocation, named, has_accelerator));
    // Text that does not parse clears the accelerator; no parse error is reported.
    std::optional<platform::Accelerator> accelerator;
    if (text)
      if (auto parsed = parse_accelerator(*text))
        accelerator = *parsed;
    if (auto set = found.object->set_accelerator(accelerator); !set)
      return menu_error(set.error());
    return nullptr;
  }

  Result<std::nullptr_t> register_window_menu(Invocation& invocation) {
    return register_system_menu(invocation, platform::SystemMenu::Window);
  }
  Result<std::nullptr_t> register_help_menu(Invocation& invocation) {
    return register_system_menu(invocation, platform::SystemMenu::Help);
  }
  Result<std::nullptr_t> register_system_menu(Invocation& invocation, platform::SystemMenu which) {
    Args args(invocation, invocation.command);
    TRY_ASSIGN(submenu, implied_object_arg(invocation, args, MenuKind::Submenu));
    // Through every window's menu bar; a submenu outside the menu bar is passed over without
    // error.
    TRY(m_services.menus.set_system_menu(which, *submenu));
    return nullptr;
  }

  Result<bool> is_checked(Invocation& invocation) {
    Args args(invocation, "is_checked");
    TRY_ASSIGN(object, implied_object_arg(invocation, args, MenuKind::Check));
    return object->is_checked();
  }

  Result<std::nullptr_t> set_checked(Invocation& invocation) {
    Args args(invocation, "set_checked");
    TRY_ASSIGN(named, named_arg(args, MenuKind::Check));
    TRY_ASSIGN(checked, args.required<bool>("checked"));
    TRY_ASSIGN(found, find(invocation, named));
    TRY(found.object->set_checked(checked));
    return nullptr;
  }

  Result<std::nullptr_t> set_icon(Invocation& invocation) {
    Args args(invocation, "set_icon");
    TRY_ASSIGN(named, named_arg(args));
    TRY_ASSIGN(icon_value, args.optional<Json>("icon"));
    std::optional<IconDescription> description;
    if (icon_value) {
      auto read = read_icon(*icon_value);
      if (!read)
        return args.failure("icon", read.error().message);
      description = std::move(*read);
    }
    TRY_ASSIGN(found, find(invocation, named, has_icon));
    std::optional<platform::MenuIcon> icon;
    if (description) {
      TRY_ASSIGN(built, builder(invocation, found.table()).icon(*description));
      icon = std::move(built);
    }
    TRY(found.object->set_icon(std::move(icon)));
    return nullptr;
  }

  const MenuServices m_services;
  // The menu channel table: item id to the channel its clicks go to.
  std::mutex m_channels_mutex;
  std::unordered_map<std::string, bridge::Channel> m_channels;
};

}  // namespace

std::unique_ptr<bridge::Module> make_menu_module(MenuServices services) {
  return std::make_unique<MenuModule>(std::move(services));
}

}  // namespace cadenzo::commands
