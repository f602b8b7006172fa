#pragma once

// The headless layer's menus: each window's menu bar and the context menu record what they are
// handed, so that tests can read the tree the shared code built, and a test hook chooses entries
// as a click would (HeadlessPlatform::choose_menu_entry()).

#include <memory>
#include <optional>

#include "platform/main_thread.hpp"
#include "platform/platform_menu.hpp"

namespace cadenzo::platform::headless {

class HeadlessPlatform;

class HeadlessMenuBar final : public PlatformMenuBar {
 public:
  HeadlessMenuBar(HeadlessPlatform& platform, WindowId window, MenuDelegate& delegate);
  ~HeadlessMenuBar() override;

  void set_menu(std::optional<MenuModel> menu) override;
  void update_entry(const MenuEntry& entry) override;
  void set_system_menu(SystemMenu menu, std::optional<MenuEntryKey> submenu) override;

  WindowId window() const { return m_window; }
  MenuDelegate& delegate() const { return m_delegate; }
  // What the bar shows: nothing once another bar took its window's place.
  const std::optional<MenuModel>& menu() const { return m_menu; }
  // The submenu registered as `menu` when the bar shows it; nullopt otherwise.
  std::optional<MenuEntryKey> system_menu(SystemMenu menu) const;
  // Another bar took the place of this one in its window.
  void replace();

 private:
  HeadlessPlatform& m_platform;
  const WindowId m_window;
  MenuDelegate& m_delegate;
  bool m_replaced = false;
  std::optional<MenuModel> m_menu;
  std::optional<MenuEntryKey> m_system_menus[2];
};

// Shows one context menu at a time: a headless context menu closes as soon as it opens, but the
// last one shown stays choosable, as if the user were quick.
class HeadlessContextMenu final : public PlatformContextMenu {
 public:
  HeadlessContextMenu(HeadlessPlatform& platform, MenuDelegate& delegate);
  ~HeadlessContextMenu() override;

  void show(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
            std::function<void()> closed) override;

  MenuDelegate& delegate() const { return m_delegate; }
  const std::optional<MenuModel>& last_shown() const { return m_last_shown; }

 private:
  HeadlessPlatform& m_platform;
  MenuDelegate& m_delegate;
  std::optional<MenuModel> m_last_shown;
  // Ends with the object: a `closed` still queued is dropped.
  const std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

// The entry `key` among `roots` and their children, searched without recursion: a page may nest
// submenus very deeply. Null when there is none.
const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& roots, MenuEntryKey key);

}  // namespace cadenzo::platform::headless
