#pragma once

#include <gdk/gdk.h>

#include "platform/keys.hpp"

namespace cadenzo::platform::gtk {

struct GtkAccelerator {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// The GTK form of a menu entry's key equivalent. Command becomes the Control key, as Linux users
// expect Ctrl+C where a Mac user presses Cmd+C; Option becomes Alt (MOD1); Super stays the
// Super key.
GtkAccelerator to_gtk_accelerator(const KeyEquivalent& equivalent);

}  // namespace cadenzo::platform::gtk
