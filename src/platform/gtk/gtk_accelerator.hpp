#pragma once

#include <gdk/gdk.h>

#include "platform/keys.hpp"
#include "platform/platform_menu.hpp"

namespace cadenzo::platform::gtk {

struct GtkAccelerator {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  bool operator==(const GtkAccelerator&) const = default;
};

// The GTK form of a menu entry's key equivalent. Command becomes the Control key, as Linux users
// expect Ctrl+C where a Mac user presses Cmd+C; Option becomes Alt (MOD1); Super stays the
// Super key.
GtkAccelerator to_gtk_accelerator(const KeyEquivalent& equivalent);

// A predefined entry as Linux users meet it. Menus keep the macOS items and shortcuts that pages
// read back; where one would do nothing here or surprise, the layer draws it otherwise.
struct LinuxPredefined {
  // Hide Others, Show All and Services act on other applications and on the macOS Services menu,
  // which Linux desktops do not have: an entry that does nothing is not drawn.
  bool drawn = true;
  // Toggle Full Screen is on F11, as in every Linux browser and file manager: its macOS
  // Control+Command+F would become Ctrl+F, which pages use to search. The others keep theirs.
  GtkAccelerator accelerator;
};
LinuxPredefined linux_predefined(PredefinedAction action,
                                 const std::optional<KeyEquivalent>& accelerator);

// Whether the key press `event` is `accelerator`: the same modifiers an accelerator can carry, and
// the same key whatever Caps Lock and Shift did to its case. A layout whose keys give no Latin
// letters (Cyrillic, Greek) is read as the first layout, as GTK's own accelerators are.
bool accelerator_matches(const GtkAccelerator& accelerator, const GdkEventKey& event);

}  // namespace cadenzo::platform::gtk
