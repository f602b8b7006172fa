#include "platform/gtk/gtk_accelerator.hpp"

#include <gtest/gtest.h>

#include "commands/accelerator.hpp"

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

}  // namespace
}  // namespace cadenzo::platform::gtk
