// The headless layer's menus: recorded as given, so that tests can read the tree the shared code
// built, and chosen by a test hook that acts as a click would.

#include "platform/headless/headless_platform.hpp"

namespace cadenzo::platform::headless {
namespace {

// Searched without recursion: a page may nest submenus very deeply.
const MenuEntry* find_entry(const std::vector<MenuEntry>& roots, MenuEntryKey key) {
  std::vector<const std::vector<MenuEntry>*> pending{&roots};
  while (!pending.empty()) {
    const auto* entries = pending.back();
    pending.pop_back();
    for (const auto& entry : *entries) {
      if (entry.key == key)
        return &entry;
      if (!entry.children.empty())
        pending.push_back(&entry.children);
    }
  }
  return nullptr;
}

}  // namespace

void HeadlessPlatform::set_application_menu(std::optional<MenuModel> menu) {
  m_application_menu = std::move(menu);
  ++m_menu_bar_renders;
}

void HeadlessPlatform::update_menu_entry(const MenuEntry& entry) {
  if (!m_application_menu)
    return;
  // Every instance of the entry, wherever it sits in the bar.
  std::vector<std::vector<MenuEntry>*> pending{&m_application_menu->entries};
  while (!pending.empty()) {
    auto* entries = pending.back();
    pending.pop_back();
    for (auto& shown : *entries) {
      if (shown.key == entry.key) {
        auto children = std::move(shown.children);
        shown = entry;
        shown.children = std::move(children);
        ++m_menu_entry_updates;
      }
      if (!shown.children.empty())
        pending.push_back(&shown.children);
    }
  }
}

void HeadlessPlatform::popup_menu(PlatformWindow& window, MenuModel menu, std::optional<PointF> at,
                                  std::function<void()> closed) {
  m_popups.push_back({window.id(), std::move(menu), at});
  // A headless context menu closes as soon as it opens.
  post(std::move(closed));
}

void HeadlessPlatform::choose_menu_entry(MenuEntryKey key) {
  post([this, key] {
    // A copy: what the entry causes may replace the menu it came from.
    std::optional<MenuEntry> chosen;
    if (m_application_menu)
      if (const auto* entry = find_entry(m_application_menu->entries, key))
        chosen = *entry;
    if (!chosen && !m_popups.empty())
      if (const auto* entry = find_entry(m_popups.back().menu.entries, key))
        chosen = *entry;
    if (!chosen || !chosen->enabled || is_container(chosen->kind))
      return;
    if (!is_reported(chosen->kind))
      return perform(*chosen);
    if (m_menu_delegate)
      m_menu_delegate->on_menu_activated(key);
  });
}

void HeadlessPlatform::perform(const MenuEntry& entry) {
  if (entry.action == PredefinedAction::Separator || entry.action == PredefinedAction::Services)
    return;
  m_performed.push_back(entry.action);
  // The focused window, as the key window receives the standard actions on macOS.
  HeadlessPlatformWindow* key_window = nullptr;
  for (const auto& [id, window] : m_windows)
    if (window->open() && window->model().focused)
      key_window = window;
  switch (entry.action) {
    case PredefinedAction::About:
      m_about_panels.push_back(entry.about);
      break;
    case PredefinedAction::Quit:
      if (m_delegate)
        m_delegate->on_terminate_requested();
      break;
    case PredefinedAction::CloseWindow:
      if (key_window)
        key_window->report([](PlatformWindowDelegate& delegate) { delegate.on_close_requested(); });
      break;
    case PredefinedAction::Minimize:
      if (key_window)
        key_window->model().minimized = true;
      break;
    case PredefinedAction::Maximize:
      if (key_window)
        key_window->model().maximized = !key_window->model().maximized;
      break;
    case PredefinedAction::Fullscreen:
      if (key_window)
        key_window->model().fullscreen = !key_window->model().fullscreen;
      break;
    default:
      // The editing actions go to the focused web view's engine, which a headless web view has
      // not: recording them is all there is to do.
      break;
  }
}

}  // namespace cadenzo::platform::headless
