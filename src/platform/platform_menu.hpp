#pragma once

// Menus as the platform layers see them: what each kind of menu object carries, a plain
// description of a menu tree that a layer renders natively (an NSMenu, a GtkMenuBar, an
// inspectable record), the menu objects a layer makes (a window's menu bar, a context menu) and
// the delegate through which they report activations. The menu engine (shell/menu.hpp) owns the
// state; it hands each object a fresh description whenever what the object shows has changed,
// and the object mirrors it.
//
// Threads: descriptions are built and handed over on the main thread; the delegate is called on
// the main thread, from the loop, never from inside a call the engine made.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.hpp"
#include "platform/platform_window.hpp"
#include "platform/types.hpp"

namespace cadenzo::platform {

// Names a menu object across the boundary. The menu engine hands keys out: unique among its
// objects, never reused.
using MenuEntryKey = std::uint64_t;

// The kinds of menu object, in the order pages name them. An entry handed to a layer is never a
// Menu: a menu is the top-level model, and one placed inside another shows as a submenu.
enum class MenuKind : std::uint8_t { Menu, MenuItem, Predefined, Submenu, Check, Icon };

// How a kind carries one field of a menu object: not at all, fixed by the kind (a predefined
// entry is always enabled, and its accelerator is its action's), or as pages set it.
enum class MenuField : std::uint8_t { None, Fixed, Settable };

// What each kind carries. The one place these rules live: the commands accept a kind for a field
// by it, the engine keeps and describes fields by it, and the layers draw and report by it.
struct MenuKindTraits {
  MenuKind kind;
  std::string_view name;  // as pages name the kind
  MenuField text;
  MenuField enabled;
  MenuField checked;
  MenuField accelerator;
  MenuField icon;
  bool children;  // a container: holds entries, and shows as a submenu when placed in another
  bool reported;  // chosen by the user: reported to the MenuDelegate (a predefined entry is
                  // carried out by the layer, a submenu opens)
};

namespace menu_kind_rows {
using enum MenuKind;
constexpr MenuField no = MenuField::None, fixed = MenuField::Fixed, set = MenuField::Settable;
// clang-format off
inline constexpr MenuKindTraits kRows[] = {
  //  kind        name          text   enabled checked accel  icon   children reported
    {Menu,       "Menu",       no,    no,     no,     no,    no,    true,    false},
    {MenuItem,   "MenuItem",   set,   set,    no,     set,   no,    false,   true},
    {Predefined, "Predefined", set,   fixed,  no,     fixed, no,    false,   false},
    {Submenu,    "Submenu",    set,   set,    no,     no,    set,   true,    false},
    {Check,      "Check",      set,   set,    set,    set,   no,    false,   true},
    {Icon,       "Icon",       set,   set,    no,     set,   set,   false,   true},
};
// clang-format on
}  // namespace menu_kind_rows

// One row per kind, in the order of MenuKind.
inline constexpr const auto& kMenuKinds = menu_kind_rows::kRows;
inline constexpr std::size_t kMenuKindCount = std::size(kMenuKinds);
static_assert(kMenuKindCount == static_cast<std::size_t>(MenuKind::Icon) + 1);
static_assert([] {
  for (std::size_t i = 0; i < kMenuKindCount; ++i)
    if (static_cast<std::size_t>(kMenuKinds[i].kind) != i)
      return false;
  return true;
}());

constexpr const MenuKindTraits& menu_kind_traits(MenuKind kind) {
  return kMenuKinds[static_cast<std::size_t>(kind)];
}

// The kinds' names, in the order of MenuKind.
inline constexpr auto kMenuKindNames = [] {
  std::array<std::string_view, kMenuKindCount> names{};
  for (std::size_t i = 0; i < kMenuKindCount; ++i)
    names[i] = kMenuKinds[i].name;
  return names;
}();
constexpr std::string_view menu_kind_name(MenuKind kind) {
  return menu_kind_traits(kind).name;
}

// Whether a kind carries `field` at all, and whether pages may set it. For tables of accepted
// kinds: carries<&MenuKindTraits::icon>.
template <MenuField MenuKindTraits::*field>
constexpr bool carries(MenuKind kind) {
  return menu_kind_traits(kind).*field != MenuField::None;
}
template <MenuField MenuKindTraits::*field>
constexpr bool sets(MenuKind kind) {
  return menu_kind_traits(kind).*field == MenuField::Settable;
}
constexpr bool is_container(MenuKind kind) {
  return menu_kind_traits(kind).children;
}
constexpr bool is_reported(MenuKind kind) {
  return menu_kind_traits(kind).reported;
}

// The standard actions behind predefined entries, in the order pages name them.
enum class PredefinedAction : std::uint8_t {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
  BringAllToFront,
};
// In the order of the actions.
inline constexpr std::string_view kPredefinedNames[] = {
    "Separator", "Copy",        "Cut",      "Paste",      "SelectAll", "Undo",
    "Redo",      "Minimize",    "Maximize", "Fullscreen", "Hide",      "HideOthers",
    "ShowAll",   "CloseWindow", "Quit",     "About",      "Services",  "BringAllToFront"};
static_assert(std::size(kPredefinedNames) ==
              static_cast<std::size_t>(PredefinedAction::BringAllToFront) + 1);

// Raw RGBA pixels, four bytes a pixel (the count is not checked against the size).
struct MenuImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A system image by its name (one of the names pages use, "Add", "Folder", ...) or an image.
struct MenuIcon {
  std::string system_name;
  std::shared_ptr<const MenuImage> image;
};

// What an About entry shows. A layer shows what its system's About panel can.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::shared_ptr<const MenuImage> icon;
};

// One entry as a layer shows it. A field the entry's kind does not carry (kMenuKinds) keeps its
// default here.
struct MenuEntry {
  MenuEntryKey key = 0;
  MenuKind kind = MenuKind::MenuItem;  // never Menu
  std::string id;
  std::string text;  // already cleaned of mnemonic marks
  bool enabled = true;
  bool checked = false;
  std::optional<KeyEquivalent> accelerator;
  std::optional<MenuIcon> icon;
  PredefinedAction action = PredefinedAction::Separator;  // Predefined
  std::shared_ptr<const AboutMetadata> about;             // Predefined About; may be null
  std::vector<MenuEntry> children;
};

// A top-level menu: the menu bar, a window's menu or a context menu.
struct MenuModel {
  MenuEntryKey key = 0;
  std::vector<MenuEntry> entries;
};

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // The user chose a plain, check or icon entry (a kind that is_reported()) of the menu bar or
  // context menu this delegate was given to. A layer carries out predefined entries itself (Quit
  // through PlatformDelegate::on_terminate_requested, Close Window through the window's
  // on_close_requested, the editing actions on the focused web view) and reports nothing here.
  // A check entry is reported without changing its state: the engine toggles it.
  virtual void on_menu_activated(MenuEntryKey key) = 0;
};

// The system menus an application hands one submenu of its menu bar to: the Window menu, which
// the system fills with the application's windows, and the Help menu, which gets the system's
// search field.
enum class SystemMenu : std::uint8_t { Window, Help };

// The application menu as one window shows it. Created by Platform::create_menu_bar() for a
// window; the menu engine hands every window's bar the same menu.
//
// Where the system has no menu bar of the application's own (Linux), the bar sits at the top of
// its window, above the web views, and the window grows by its height, so that the web views keep
// their size. Where it has one (macOS), the bar of the key window is the application's menu bar.
//
// Threads: main thread only, in both directions. Ownership: the creator owns the bar; the
// delegate must outlive it. The bar may outlive its window's native window and its PlatformWindow
// object (it shows nothing from then on), but not the Platform. Destroying it takes its menu off
// the window, which keeps its size. Activations are reported from the loop, never from inside a
// call, and not after the bar is destroyed.
class PlatformMenuBar {
 public:
  virtual ~PlatformMenuBar() = default;

  // Shows `menu` (nullopt: none), in place of the menu shown before.
  virtual void set_menu(std::optional<MenuModel> menu) = 0;
  // The fields of `entry` (text, enabled and checked state, accelerator, icon; its children are
  // not given) changed. The bar updates every instance of the entry it shows in place, so that a
  // menu the user holds open stays open, and does nothing for an entry it does not show.
  virtual void update_entry(const MenuEntry& entry) = 0;
  // Hands the submenu `submenu` of the menu to the system as its `menu` (nullopt: takes it back).
  // The registration holds across set_menu() calls, for as long as the menu shows that submenu;
  // a key it does not show registers nothing. A layer whose system has no such menu keeps the
  // registration and draws nothing for it.
  virtual void set_system_menu(SystemMenu menu, std::optional<MenuEntryKey> submenu) = 0;
};

// Context menus popped up over windows, one at a time. Created by
// Platform::create_context_menu().
//
// Threads and ownership as for PlatformMenuBar. Destroying the object closes a menu it still
// shows; that menu's `closed` is dropped uncalled.
class PlatformContextMenu {
 public:
  virtual ~PlatformContextMenu() = default;

  // Pops `menu` up in `window` at `at`, a point in the window's content area in points from its
  // top-left corner, or at the pointer when absent. A menu this object still shows closes first.
  // `closed` runs on the main thread, from the loop, once the menu has closed, or at once when it
  // cannot be shown (nothing to show, the window gone, or the system refused the menu its pointer
  // grab); it is dropped uncalled if the loop ends first.
  virtual void show(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
                    std::function<void()> closed) = 0;
};

}  // namespace cadenzo::platform
