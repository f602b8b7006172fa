#include "platform/gtk/gtk_accelerator.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace cadenzo::platform::gtk {
namespace {

struct Case {
  const char* accelerator;
  guint keyval;
  unsigned modifiers;
  const char* gtk_name;  // what gtk_accelerator_name() makes of it
};

TEST(GtkAccelerator, KeyEquivalentsBecomeGtkKeyvalsWithCommandAsControl) {
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "<Shift><Control>z"},
      {"Cmd+Ctrl+Q", GDK_KEY_q, GDK_CONTROL_MASK, "<Control>q"},
      {"Alt+Up", GDK_KEY_Up, GDK_MOD1_MASK, "<Alt>Up"},
      {"F12", GDK_KEY_F12, 0, "F12"},
      {"F24", GDK_KEY_F24, 0, "F24"},
      {"Ctrl+Enter", GDK_KEY_Return, GDK_CONTROL_MASK, "<Control>Return"},
      {"Tab", GDK_KEY_Tab, 0, "Tab"},
      {"Backspace", GDK_KEY_BackSpace, 0, "BackSpace"},
      {"Delete", GDK_KEY_Delete, 0, "Delete"},
      {"Escape", GDK_KEY_Escape, 0, "Escape"},
      {"Home", GDK_KEY_Home, 0, "Home"},
      {"End", GDK_KEY_End, 0, "End"},
      {"PageUp", GDK_KEY_Page_Up, 0, "Page_Up"},
      {"PageDown", GDK_KEY_Page_Down, 0, "Page_Down"},
      {"Insert", GDK_KEY_Insert, 0, "Insert"},
      {"PrintScreen", GDK_KEY_Print, 0, "Print"},
      {"ScrollLock", GDK_KEY_Scroll_Lock, 0, "Scroll_Lock"},
      {"Cmd+NumAdd", GDK_KEY_plus, GDK_CONTROL_MASK, "<Control>plus"},
      {"Cmd+=", GDK_KEY_equal, GDK_CONTROL_MASK, "<Control>equal"},
      {"Shift+Space", GDK_KEY_space, GDK_SHIFT_MASK, "<Shift>space"},
      {"Ctrl+/", GDK_KEY_slash, GDK_CONTROL_MASK, "<Control>slash"},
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
    gchar* name = gtk_accelerator_name(gtk.keyval, gtk.modifiers);
    EXPECT_STREQ(name, c.gtk_name);
    g_free(name);
  }
}

TEST(GtkAccelerator, NoKeyEquivalentGivesNoAccelerator) {
  auto gtk = to_gtk_accelerator({});
  EXPECT_EQ(gtk.keyval, 0u);
  EXPECT_EQ(static_cast<unsigned>(gtk.modifiers), 0u);
}

}  // namespace
}  // namespace cadenzo::platform::gtk
