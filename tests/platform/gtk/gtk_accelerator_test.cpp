#include "platform/gtk/gtk_accelerator.hpp"

#include <gtest/gtest.h>

#include "commands/accelerator.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/menu.hpp"

namespace cadenzo::platform::gtk {
namespace {

struct Case {
  const char* accelerator;
  guint keyval;
  unsigned modifiers;
};

TEST(GtkAccelerator, KeyEquivalentsBecomeGtkKeyvalsWithCommandAsControl) {
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Cmd+Ctrl+Q", GDK_KEY_q, GDK_CONTROL_MASK},
      {"Super+Q", GDK_KEY_q, GDK_SUPER_MASK},
      {"Super+Cmd+Alt+Q", GDK_KEY_q, GDK_SUPER_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK},
      {"Alt+Up", GDK_KEY_Up, GDK_MOD1_MASK},
      {"F12", GDK_KEY_F12, 0},
      {"F24", GDK_KEY_F24, 0},
      {"Ctrl+Enter", GDK_KEY_Return, GDK_CONTROL_MASK},
      {"Tab", GDK_KEY_Tab, 0},
      {"Backspace", GDK_KEY_BackSpace, 0},
      {"Delete", GDK_KEY_Delete, 0},
      {"Escape", GDK_KEY_Escape, 0},
      {"Home", GDK_KEY_Home, 0},
      {"End", GDK_KEY_End, 0},
      {"PageUp", GDK_KEY_Page_Up, 0},
      {"PageDown", GDK_KEY_Page_Down, 0},
      {"Insert", GDK_KEY_Insert, 0},
      {"PrintScreen", GDK_KEY_Print, 0},
      {"ScrollLock", GDK_KEY_Scroll_Lock, 0},
      {"Cmd+NumAdd", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Cmd+=", GDK_KEY_equal, GDK_CONTROL_MASK},
      {"Shift+Space", GDK_KEY_space, GDK_SHIFT_MASK},
      {"Ctrl+/", GDK_KEY_slash, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    auto parsed = commands::parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed.ok());
    auto equivalent = commands::key_equivalent(*parsed);
    ASSERT_TRUE(equivalent.ok());
    auto gtk = to_gtk_accelerator(*equivalent);
    EXPECT_EQ(gtk.keyval, c.keyval);
    EXPECT_EQ(static_cast<unsigned>(gtk.modifiers), c.modifiers);
  }
}

TEST(GtkAccelerator, NoKeyEquivalentGivesNoAccelerator) {
  auto gtk = to_gtk_accelerator({});
  EXPECT_EQ(gtk.keyval, 0u);
  EXPECT_EQ(static_cast<unsigned>(gtk.modifiers), 0u);
}

// "Ctrl+Shift+z", "F11", or "" for no accelerator.
std::string shortcut_name(const GtkAccelerator& accelerator) {
  if (accelerator.keyval == 0)
    return "";
  std::string out;
  if (accelerator.modifiers & GDK_CONTROL_MASK)
    out += "Ctrl+";
  if (accelerator.modifiers & GDK_MOD1_MASK)
    out += "Alt+";
  if (accelerator.modifiers & GDK_SHIFT_MASK)
    out += "Shift+";
  return out + gdk_keyval_name(accelerator.keyval);
}

// Every predefined entry as the menu engine makes it and as a Linux user then meets it: drawn or
// not, and the key it answers to.
TEST(GtkAccelerator, PredefinedEntriesOnLinux) {
  headless::HeadlessPlatform platform;
  auto engine = shell::MenuEngine::create(platform, "Cadenzo");
  using A = PredefinedAction;
  const struct {
    A action;
    bool drawn;
    const char* shortcut;
  } rows[] = {
      {A::Separator, true, ""},
      {A::Copy, true, "Ctrl+c"},
      {A::Cut, true, "Ctrl+x"},
      {A::Paste, true, "Ctrl+v"},
      {A::SelectAll, true, "Ctrl+a"},
      {A::Undo, true, "Ctrl+z"},
      {A::Redo, true, "Ctrl+Shift+z"},
      {A::Minimize, true, "Ctrl+m"},
      {A::Maximize, true, ""},
      {A::Fullscreen, true, "F11"},  // not Ctrl+F, which pages search with
      {A::Hide, true, "Ctrl+h"},     // minimises
      {A::HideOthers, false, ""},
      {A::ShowAll, false, ""},
      {A::CloseWindow, true, "Ctrl+w"},
      {A::Quit, true, "Ctrl+q"},
      {A::About, true, ""},
      {A::Services, false, ""},
      {A::BringAllToFront, true, ""},
  };
  ASSERT_EQ(std::size(rows), std::size(shell::kPredefinedNames));
  for (const auto& row : rows) {
    SCOPED_TRACE(shell::kPredefinedNames[static_cast<std::size_t>(row.action)]);
    const auto entry = engine->create_predefined(row.action, std::nullopt).value()->describe();
    const auto linux_entry = linux_predefined(entry.action, entry.accelerator);
    EXPECT_EQ(linux_entry.drawn, row.drawn);
    EXPECT_EQ(shortcut_name(linux_entry.accelerator), row.shortcut);
  }
}

// Key presses against the shortcuts they stand for, whatever Caps Lock and Num Lock are doing.
TEST(GtkAccelerator, KeyPressesMatchTheirShortcuts) {
  const GtkAccelerator quit{GDK_KEY_q, GDK_CONTROL_MASK};
  const GtkAccelerator redo{GDK_KEY_z,
                            static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)};
  const GtkAccelerator none;
  const struct {
    const GtkAccelerator& accelerator;
    guint keyval;
    guint state;
    bool matches;
  } cases[] = {
      {quit, GDK_KEY_q, GDK_CONTROL_MASK, true},
      {quit, GDK_KEY_Q, GDK_CONTROL_MASK | GDK_LOCK_MASK, true},  // Caps Lock
      {quit, GDK_KEY_q, GDK_CONTROL_MASK | GDK_MOD2_MASK, true},  // Num Lock
      {quit, GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK, false},
      {quit, GDK_KEY_q, GDK_CONTROL_MASK | GDK_MOD1_MASK, false},
      {quit, GDK_KEY_q, 0, false},
      {quit, GDK_KEY_w, GDK_CONTROL_MASK, false},
      {redo, GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      {redo, GDK_KEY_z, GDK_CONTROL_MASK, false},
      {none, GDK_KEY_q, 0, false},
  };
  for (const auto& c : cases) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.keyval = c.keyval;
    event.state = c.state;
    EXPECT_EQ(accelerator_matches(c.accelerator, event), c.matches)
        << shortcut_name(c.accelerator) << " against " << gdk_keyval_name(c.keyval) << " state "
        << c.state;
  }
}

}  // namespace
}  // namespace cadenzo::platform::gtk
