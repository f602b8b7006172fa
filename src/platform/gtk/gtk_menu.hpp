#pragma once

// Menus on GTK: a window's menu bar as a GtkMenuBar at the top of its content box, above the web
// views, with its accelerators in a GtkAccelGroup of the window; context menus as GtkMenus popped
// up over the window; the About panel as a GtkAboutDialog. The windows grow by the menu bar's
// height, so that the web views keep the size the window was asked for.
//
// The menu state lives in the menu objects (GtkPlatformMenuBar, GtkPlatformContextMenu): the
// menu they were handed, the widgets that show its entries, and the popups still open. The
// window keeps only the bar's place in its content box (WindowMenuBar), which its layout reads.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/gtk/gtk_accelerator.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_menu.hpp"
#include "platform/types.hpp"

namespace cadenzo::platform::gtk {

class GtkPlatform;
class GtkPlatformWindow;
class GtkMenuEntries;
class GtkPlatformMenuBar;

// A widget that shows a menu entry, with what it knows of its entry: what to carry out when it is
// chosen, and what it shows now, for updates in place. The menu object that built it keeps it
// while the widget lives (GtkMenuEntries).
struct MenuItemWidget {
  GtkWidget* item;
  GtkMenuEntries* owner;
  WindowId window;
  MenuEntryKey key;
  MenuKind kind;
  PredefinedAction action;
  std::shared_ptr<const AboutMetadata> about;
  // The window's, for entries of its menu bar; null in context menus, whose entries show no
  // shortcut since they have none while the menu is closed.
  GtkAccelGroup* accelerators = nullptr;
  GtkAccelerator shown;
  // A submenu with nothing to show is drawn as a disabled title instead of an empty box.
  bool empty = false;
};

// The menu bar's place in one window: what the window's layout reads.
struct WindowMenuBar {
  WindowMenuBar() = default;
  WindowMenuBar(const WindowMenuBar&) = delete;
  WindowMenuBar& operator=(const WindowMenuBar&) = delete;
  ~WindowMenuBar();

  // The height the bar takes at the top of the window's content box; 0 without one.
  int height() const;

  GtkWidget* bar = nullptr;  // owned by the content box
  // The window's group for the bar's shortcuts; one reference of ours.
  GtkAccelGroup* accelerators = nullptr;
  // The bar's preferred height when it went in: what the window grew by, and its height until
  // it is laid out.
  int installed_height = 0;
  // The menu bar object that fills this place; null without one.
  GtkPlatformMenuBar* owner = nullptr;
};

// The widgets one menu object built for its entries, by the key of their entry, while they live;
// and the road of a chosen entry: reported to the object's delegate, or carried out.
class GtkMenuEntries {
 public:
  GtkMenuEntries(GtkPlatform& platform, MenuDelegate& delegate);
  GtkMenuEntries(const GtkMenuEntries&) = delete;
  GtkMenuEntries& operator=(const GtkMenuEntries&) = delete;
  // Work still queued for the object is dropped.
  ~GtkMenuEntries();

  // Builds the widgets of `entries` into `shell` (a menu bar or a menu). `accelerators`: the
  // window's group, for a menu bar's entries; null in a context menu.
  void append(GtkWidget* shell, const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
              WindowId window);
  GtkWidget* build_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accelerators,
                        WindowId window);
  // Shows the new fields of `entry` on every widget of it.
  void update(const MenuEntry& entry);
  // The entry shown with the group `accelerators` whose shortcut belongs to the application
  // rather than to the page (Quit, Close Window) and matches `event`; null when there is none.
  GtkWidget* application_shortcut(const GtkAccelGroup* accelerators,
                                  const GdkEventKey& event) const;

  // From the widgets' signals.
  void chosen(const MenuItemWidget& item);
  void add(std::unique_ptr<MenuItemWidget> item);
  void remove(const MenuItemWidget& item);

  // Any thread. Work for the loop, bound to this object: dropped once it has gone.
  bool post(TaskQueue::Task task);
  GtkPlatform& platform() const { return m_platform; }

 private:
  GtkWidget* build_entry(const MenuEntry& entry, GtkAccelGroup* accelerators, WindowId window);

  GtkPlatform& m_platform;
  MenuDelegate& m_delegate;
  std::unordered_multimap<MenuEntryKey, std::unique_ptr<MenuItemWidget>> m_items;
  std::set<const MenuItemWidget*> m_application_shortcut_items;
  const std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

class GtkPlatformMenuBar final : public PlatformMenuBar {
 public:
  GtkPlatformMenuBar(GtkPlatform& platform, GtkPlatformWindow& window, MenuDelegate& delegate);
  ~GtkPlatformMenuBar() override;

  void set_menu(std::optional<MenuModel> menu) override;
  void update_entry(const MenuEntry& entry) override;
  // Linux has no system Window or Help menu: kept, and shown nowhere.
  void set_system_menu(SystemMenu menu, std::optional<MenuEntryKey> submenu) override;

  // Puts the menu, if any, at the top of the window in place of what was there: at the window's
  // first showing, and for each new menu.
  void install();
  // The entry of the bar whose shortcut belongs to the application (see GtkMenuEntries).
  GtkWidget* application_shortcut(const GdkEventKey& event) const;
  // The window object goes, or another bar takes its place: this one shows nothing more.
  void leave_window();

 private:
  GtkPlatformWindow* m_window;
  std::optional<MenuModel> m_menu;
  std::optional<MenuEntryKey> m_system_menus[2];
  GtkMenuEntries m_entries;
};

class GtkPlatformContextMenu final : public PlatformContextMenu {
 public:
  GtkPlatformContextMenu(GtkPlatform& platform, MenuDelegate& delegate);
  // A menu still open goes unreported: nobody waits for it any more.
  ~GtkPlatformContextMenu() override;

  void show(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
            std::function<void()> closed) override;

 private:
  // A context menu on screen; it goes once it has closed, or with the object.
  struct OpenPopup {
    GtkPlatformContextMenu* owner = nullptr;
    std::uint64_t id = 0;
    GtkWidget* menu = nullptr;
    std::function<void()> closed;
  };
  // Takes the popup `id` down, if it is still up; its `closed` runs from the loop when `report`,
  // else it is dropped.
  void end_popup(std::uint64_t id, bool report);

  std::uint64_t m_next_popup = 1;
  std::vector<std::unique_ptr<OpenPopup>> m_popups;
  GtkMenuEntries m_entries;
};

// The GTK icon name that stands for a system image name ("Add" -> "list-add"), with a generic
// image for names that have no counterpart.
const char* icon_name_for_system_image(const char* name);

}  // namespace cadenzo::platform::gtk
