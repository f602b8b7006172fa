#include "platform/gtk/gtk_accelerator.hpp"

#include <glib.h>
#include <gtk/gtk.h>

namespace cadenzo::platform::gtk {
namespace {

guint keyval_for(gunichar c) {
  if (c >= 0xF704 && c <= 0xF71B)
    return GDK_KEY_F1 + (c - 0xF704);
  switch (c) {
    case 0x000D:
      return GDK_KEY_Return;
    case 0x21E5:
      return GDK_KEY_Tab;
    case 0x0008:
      return GDK_KEY_BackSpace;
    case 0x007F:
      return GDK_KEY_Delete;
    case 0x001B:
      return GDK_KEY_Escape;
    case 0xF700:
      return GDK_KEY_Up;
    case 0xF701:
      return GDK_KEY_Down;
    case 0xF702:
      return GDK_KEY_Left;
    case 0xF703:
      return GDK_KEY_Right;
    case 0xF727:
      return GDK_KEY_Insert;
    case 0xF729:
      return GDK_KEY_Home;
    case 0xF72B:
      return GDK_KEY_End;
    case 0xF72C:
      return GDK_KEY_Page_Up;
    case 0xF72D:
      return GDK_KEY_Page_Down;
    case 0xF72E:
      return GDK_KEY_Print;
    case 0xF72F:
      return GDK_KEY_Scroll_Lock;
    default:
      return gdk_unicode_to_keyval(c);
  }
}

}  // namespace

GtkAccelerator to_gtk_accelerator(const KeyEquivalent& equivalent) {
  GtkAccelerator out;
  if (equivalent.text.empty())
    return out;
  gunichar c = g_utf8_get_char_validated(equivalent.text.c_str(),
                                         static_cast<gssize>(equivalent.text.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
    return out;
  out.keyval = keyval_for(c);
  unsigned mask = 0;
  using platform::Modifier;
  if (equivalent.modifiers.has(Modifier::Shift))
    mask |= GDK_SHIFT_MASK;
  if (equivalent.modifiers.has(Modifier::Control))
    mask |= GDK_CONTROL_MASK;
  if (equivalent.modifiers.has(Modifier::Command))
    mask |= GDK_CONTROL_MASK;
  if (equivalent.modifiers.has(Modifier::Option))
    mask |= GDK_MOD1_MASK;
  if (equivalent.modifiers.has(Modifier::Super))
    mask |= GDK_SUPER_MASK;
  out.modifiers = static_cast<GdkModifierType>(mask);
  return out;
}

LinuxPredefined linux_predefined(PredefinedAction action,
                                 const std::optional<KeyEquivalent>& accelerator) {
  switch (action) {
    case PredefinedAction::HideOthers:
    case PredefinedAction::ShowAll:
    case PredefinedAction::Services:
      return {false, {}};
    case PredefinedAction::Fullscreen:
      return {true, {GDK_KEY_F11, static_cast<GdkModifierType>(0)}};
    default:
      return {true, accelerator ? to_gtk_accelerator(*accelerator) : GtkAccelerator{}};
  }
}

bool accelerator_matches(const GtkAccelerator& accelerator, const GdkEventKey& event) {
  if (accelerator.keyval == 0)
    return false;
  const guint mask = gtk_accelerator_get_default_mod_mask();
  if ((event.state & mask) != (static_cast<guint>(accelerator.modifiers) & mask))
    return false;
  const guint wanted = gdk_keyval_to_lower(accelerator.keyval);
  if (gdk_keyval_to_lower(event.keyval) == wanted)
    return true;
  if (!event.window)
    return false;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  guint first_layout = 0;
  return gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                             static_cast<GdkModifierType>(event.state), 0,
                                             &first_layout, nullptr, nullptr, nullptr) &&
         gdk_keyval_to_lower(first_layout) == wanted;
}

}  // namespace cadenzo::platform::gtk
