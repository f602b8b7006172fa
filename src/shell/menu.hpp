#pragma once

// The menu engine: menu objects (menus, submenus, plain, check, icon and predefined items), the
// application menu and the menu store, and the road of an activation back to the application.
// Objects are shared: one may sit in several containers, in the menu store and in pages'
// resource tables at once. Their state lives here; the platform layer's menu objects (each
// window's menu bar, the context menu; platform/platform_menu.hpp) show a description of it,
// handed over again whenever the shown state changed.
//
// Threads: objects belong to the main thread. Every public operation may be called from any
// thread: from elsewhere it is carried to the main thread and waited for, and fails only when
// the loop has ended. The menu store and the application menu slot each have a lock of their
// own, held only while they are read or written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "config/context.hpp"
#include "platform/platform.hpp"
#include "platform/platform_menu.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::shell {

using platform::AboutMetadata;
using platform::Accelerator;
using platform::MenuEntryKey;
using platform::MenuIcon;
using platform::MenuImage;
using platform::PredefinedAction;

using platform::is_container;
using platform::kMenuKindNames;
using platform::kPredefinedNames;
using platform::menu_kind_name;
using platform::MenuKind;

// What a command answers when the object it names is of a kind the command does not take.
inline constexpr const char* kUnexpectedMenuKind = "unexpected menu item kind";
// What a menu answers when it is read or changed off the main thread while its engine lives.
inline constexpr const char* kMenuOffMainThread = "menus are read and changed on the main thread";

// "&&" becomes "&"; every other "&" goes.
std::string clean_mnemonics(std::string_view text);

// The ids of the default menu's Window and Help submenus.
inline constexpr const char* kWindowMenuId = "__orrin_window_menu__";
inline constexpr const char* kHelpMenuId = "__orrin_help_menu__";

class MenuEngine;

// What a new plain, check or icon item, or a submenu, is made from. A field its kind does not carry
// (platform::kMenuKinds) is ignored.
struct MenuItemFields {
  std::optional<std::string> id;  // absent: a counter id
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<MenuIcon> icon;
};

class MenuObject final : public Resource, public std::enable_shared_from_this<MenuObject> {
 public:
  MenuKind kind() const { return m_kind; }
  // Fixed at creation, so readable from any thread.
  const std::string& id() const { return m_id; }
  MenuEntryKey key() const { return m_key; }
  std::optional<PredefinedAction> predefined() const { return m_action; }

  Result<std::string> text() const;
  // Cleaned of mnemonic marks, whatever the kind.
  Result<void> set_text(std::string text);
  Result<bool> is_enabled() const;
  Result<void> set_enabled(bool enabled);
  Result<bool> is_checked() const;
  Result<void> set_checked(bool checked);
  // Fails with the unsupported-key text, leaving the item as it was, for a key no entry can
  // show. nullopt clears the accelerator.
  Result<void> set_accelerator(std::optional<Accelerator> accelerator);
  Result<void> set_icon(std::optional<MenuIcon> icon);

  // ---- Containers (Menu, Submenu) ----
  Result<std::vector<std::shared_ptr<MenuObject>>> items() const;
  // Adds `child` at `position`. Fails, changing nothing, for a position past the end, for an item
  // whose accelerator (or one in its submenus) has a key no entry can show, for a submenu that
  // holds this container, which would make the menu contain itself, and for a submenu that would
  // make some menu nest deeper than kMaxNestingDepth containers.
  Result<void> insert(std::shared_ptr<MenuObject> child, std::size_t position);
  Result<void> append(std::shared_ptr<MenuObject> child);
  Result<void> remove(const MenuObject& child);
  // The child at `position`, taken out; null when there is none.
  Result<std::shared_ptr<MenuObject>> remove_at(std::size_t position);
  // The first direct child with `id`; null when there is none.
  Result<std::shared_ptr<MenuObject>> child_with_id(const std::string& id) const;

  // Main thread. What the platform shows for this object and everything under it (nesting is
  // bounded, see insert()); describe_fields() leaves the children out.
  platform::MenuEntry describe() const;
  platform::MenuEntry describe_fields() const;
  platform::MenuModel describe_menu() const;

  // Used by the engine's factory.
  MenuObject(std::weak_ptr<MenuEngine> engine, MenuKind kind, std::string id, MenuEntryKey key);
  ~MenuObject() override;

 private:
  friend class MenuEngine;
  template <typename F>
  auto on_main(F f) const -> Result<decltype(f())>;
  // What a change touched: the object's own fields, or the list of its children.
  enum class Change : std::uint8_t { Fields, Children };
  // Runs `f` (returning nothing or a Result<void>) on the main thread, then, unless it failed,
  // tells the engine what changed.
  template <typename F>
  Result<void> update(Change change, F f);
  void changed(Change change) const;
  Result<void> check_placeable(const MenuObject& container) const;
  // Takes one record of `container` out of this object's containers.
  void left(const MenuObject& container);
  // The number of containers on the longest chain down through this object's submenus, and up
  // through the containers that hold it; this object counts when it is a container.
  std::size_t nesting_below() const;
  std::size_t nesting_above() const;

  std::weak_ptr<MenuEngine> m_engine;
  MenuKind m_kind;
  std::string m_id;
  MenuEntryKey m_key;
  std::string m_text;
  bool m_enabled = true;
  bool m_checked = false;
  std::optional<Accelerator> m_accelerator;
  std::optional<MenuIcon> m_icon;
  std::optional<PredefinedAction> m_action;
  std::shared_ptr<const AboutMetadata> m_about;
  // The default label's template while the text is the default one (a predefined entry made
  // without a text, a title of the default menu): what the layer draws is that label in the user's
  // language, while m_text stays the English that pages read back. Null once a text is set.
  const char* m_default_label = nullptr;
  std::vector<std::shared_ptr<MenuObject>> m_children;
  // The containers that hold this object, one record per place (main thread). Expired records of
  // containers that went are skipped and pruned when met.
  std::vector<std::weak_ptr<MenuObject>> m_containers;
};

class MenuEngine final : public platform::MenuDelegate,
                         public std::enable_shared_from_this<MenuEngine> {
 public:
  // Called on the main thread with the id of each activated plain, check or icon item, after a
  // check item has been toggled.
  using ActivationSink = std::function<void(const std::string& id)>;

  // `application_name` goes into the default labels ("About Cadenzo", "Quit Cadenzo").
  // Menus belong to the main thread, as the windows that show them do: the engine and its objects
  // are read and changed there (commands that touch them run there), and a call from another
  // thread is refused with kMenuOffMainThread rather than waiting for the main thread.
  static std::shared_ptr<MenuEngine> create(platform::Platform& platform,
                                            std::string application_name);
  // Main thread, like every object the platform reports to.
  ~MenuEngine() override;

  // Main thread, at start and before the loop ends: the engine hears the activations of its menu
  // bars and context menu between the two. detach() also lets go of the bars and the context
  // menu, which must go before the platform does.
  void attach(ActivationSink sink);
  void detach();

  // ---- Factory ----
  Result<std::shared_ptr<MenuObject>> create_menu(std::optional<std::string> id);
  // MenuItem, Check, Icon or Submenu. `Check` and `Icon` keep their text as given; the others
  // are cleaned of mnemonic marks.
  Result<std::shared_ptr<MenuObject>> create_item(MenuKind kind, MenuItemFields fields);
  // `text` replaces the default label. The About entry carries `about` (may be null).
  Result<std::shared_ptr<MenuObject>> create_predefined(
      PredefinedAction action, std::optional<std::string> text,
      std::shared_ptr<const AboutMetadata> about = nullptr);
  // The default application menu: Cadenzo, File, Edit, View, Window, Help; its Window and Help
  // submenus are registered as the system's (set_system_menu()).
  Result<std::shared_ptr<MenuObject>> create_default(const config::AppContext& context);

  // ---- Application menu and window menus ----
  // Makes `menu` the application menu and shows it; answers the previous one (null if none).
  Result<std::shared_ptr<MenuObject>> set_application_menu(std::shared_ptr<MenuObject> menu);
  std::shared_ptr<MenuObject> application_menu() const;
  // Records `menu` as the window's menu (not shown: the application menu stays in view);
  // answers the previous one.
  Result<std::shared_ptr<MenuObject>> set_window_menu(const std::string& window_label,
                                                      std::shared_ptr<MenuObject> menu);
  // Whether the menu store holds a menu under `id`.
  bool stored(const std::string& id) const;
  // Whether `submenu` is one of the application menu's own entries.
  Result<bool> in_application_menu(const MenuObject& submenu) const;
  // Hands `submenu` to the system as its Window or Help menu, through every window's menu bar.
  // The registration holds while the application menu shows the submenu, and a submenu outside
  // it registers nothing, without an error. Where the system has no such menus (Linux, the
  // headless layer) nothing shows it.
  Result<void> set_system_menu(platform::SystemMenu which, const MenuObject& submenu);
  // Pops `menu` (a container) up in `window`; `closed` runs once it has closed.
  Result<void> popup(const MenuObject& menu, platform::PlatformWindow& window,
                     std::optional<platform::PointF> at, std::function<void()> closed);

  // ---- Windows (main thread) ----
  // `window` shows the application menu in a menu bar of its own from now on, until
  // remove_window() or detach(); a window added again gets a new bar. Nothing after detach().
  void add_window(platform::PlatformWindow& window);
  void remove_window(platform::WindowId window);

  // ---- Listeners (main thread) ----
  // Application-wide, and per window label: each is called before the activation sink.
  void add_listener(std::function<void(const std::string& id)> listener);
  void add_window_listener(std::string window_label,
                           std::function<void(const std::string& id)> listener);
  // Tells which window labels are live, for the window listeners.
  void set_window_alive(std::function<bool(const std::string&)> alive) {
    m_window_alive = std::move(alive);
  }

  // platform::MenuDelegate.
  void on_menu_activated(MenuEntryKey key) override;

 private:
  friend class MenuObject;
  MenuEngine(platform::Platform& platform, std::string application_name);
  // Runs `task` when called on the main thread; kMenuOffMainThread elsewhere.
  Result<void> run_on_main(const std::function<void()>& task);
  std::shared_ptr<MenuObject> make(MenuKind kind, std::optional<std::string> id);
  // Main thread: `object` changed. A change of an entry the menu bars show updates that entry in
  // place at once; a change of the children of a container they show has the bars handed a new
  // description once the current task is done; anything else draws nothing.
  void changed(const MenuObject& object, MenuObject::Change change);
  void render();
  // Hands `bar` the system menus registered so far.
  void register_system_menus(platform::PlatformMenuBar& bar) const;
  void forget(MenuEntryKey key);

  platform::Platform& m_platform;
  const std::shared_ptr<platform::Liveness> m_liveness = std::make_shared<platform::Liveness>();
  const std::string m_application_name;
  // The ids of objects made without one (the decimal text of the next value, first value 1), and
  // the keys that name every object to the platform. Any thread may make objects.
  std::atomic<std::uint32_t> m_id_counter{1};
  std::atomic<MenuEntryKey> m_key_counter{1};
  ActivationSink m_sink;
  bool m_attached = false;
  bool m_render_pending = false;
  // The keys of every object the menu bars showed when they were last described (main thread).
  std::unordered_set<MenuEntryKey> m_shown;
  // Each window's menu bar, and the context menu once one has been shown (main thread).
  std::map<platform::WindowId, std::unique_ptr<platform::PlatformMenuBar>> m_bars;
  std::unique_ptr<platform::PlatformContextMenu> m_context_menu;
  // The submenus registered as the system's Window and Help menus, by SystemMenu.
  std::optional<MenuEntryKey> m_system_menus[2];

  // Every live object by key, for activations (main thread).
  std::mutex m_objects_mutex;
  std::unordered_map<MenuEntryKey, std::weak_ptr<MenuObject>> m_objects;

  mutable std::mutex m_slot_mutex;
  std::shared_ptr<MenuObject> m_application_menu;
  mutable std::mutex m_store_mutex;
  std::map<std::string, std::shared_ptr<MenuObject>> m_store;
  std::map<std::string, std::shared_ptr<MenuObject>> m_window_menus;  // under m_store_mutex

  std::vector<std::function<void(const std::string&)>> m_listeners;
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> m_window_listeners;
  std::function<bool(const std::string&)> m_window_alive;
};

}  // namespace cadenzo::shell
