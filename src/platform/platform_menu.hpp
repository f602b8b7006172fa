#pragma once

// Menus as the platform layers see them: a plain description of a menu tree that a layer renders
// natively (an NSMenu, a GtkMenuBar, an inspectable record), and the delegate through which a
// layer reports activations. The menu engine (shell/menu.hpp) owns the state; it hands a layer a
// fresh description whenever what the layer shows has changed, and the layer mirrors it.
//
// Threads: descriptions are built and handed over on the main thread; the delegate is called on
// the main thread, from the loop, never from inside a call the engine made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.hpp"

namespace cadenzo::platform {

// Names a menu object across the boundary. The menu engine hands keys out: unique among its
// objects, never reused.
using MenuEntryKey = std::uint64_t;

// The kinds of menu object, in the order pages name them. An entry handed to a layer is never a
// Menu: a menu is the top-level model, and one placed inside another shows as a submenu.
enum class MenuKind : std::uint8_t { Menu, MenuItem, Predefined, Submenu, Check, Icon };
inline constexpr std::string_view kMenuKindNames[] = {"Menu",    "MenuItem", "Predefined",
                                                      "Submenu", "Check",    "Icon"};
static_assert(std::size(kMenuKindNames) == static_cast<std::size_t>(MenuKind::Icon) + 1);
inline std::string_view menu_kind_name(MenuKind kind) {
  return kMenuKindNames[static_cast<std::size_t>(kind)];
}
inline bool is_container(MenuKind kind) {
  return kind == MenuKind::Menu || kind == MenuKind::Submenu;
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

struct MenuEntry {
  MenuEntryKey key = 0;
  MenuKind kind = MenuKind::MenuItem;  // never Menu
  std::string id;
  std::string text;  // already cleaned of mnemonic marks
  bool enabled = true;
  bool checked = false;                                   // Check
  std::optional<KeyEquivalent> accelerator;               // Item, Check, Icon, Predefined
  std::optional<MenuIcon> icon;                           // Submenu, Icon
  PredefinedAction action = PredefinedAction::Separator;  // Predefined
  std::shared_ptr<const AboutMetadata> about;             // Predefined About; may be null
  std::vector<MenuEntry> children;                        // Submenu
};

// A top-level menu: the menu bar, a window's menu or a context menu.
struct MenuModel {
  MenuEntryKey key = 0;
  std::vector<MenuEntry> entries;
};

class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // The user chose a plain, check or icon entry. A layer carries out predefined entries itself
  // (Quit through PlatformDelegate::on_terminate_requested, Close Window through the window's
  // on_close_requested, the editing actions on the focused web view) and reports nothing here.
  // A check entry is reported without changing its state: the engine toggles it.
  virtual void on_menu_activated(MenuEntryKey key) = 0;
};

}  // namespace cadenzo::platform
