#pragma once

// Keys on GTK reach the page first, as in a browser: a key pressed while a web view has the focus
// goes to the page before any menu accelerator. GTK's windows run their accelerators before the
// focus widget sees a key, so a window's key presses go through page_first_key_press() instead.
//
// WebKitGTK hands a key press to the web process and, when the page leaves it unhandled (no
// preventDefault, no editing command that took it), marks the view to pass its next key press on
// to GTK's own handling and dispatches the same event again. That second dispatch is when the
// window's accelerators and key bindings get their turn. The editing shortcuts (copy, paste,
// undo, select all) are taken by the engine's own key bindings when there is something to edit,
// so they act once, in the page; the menu's editing entries act only on keys the page left.
//
// Two shortcuts belong to the application and act before the page sees them, so that no page can
// keep a user from leaving: Quit and Close Window of the window's menu bar. So does the key that
// opens the menu bar (F10), the only way to reach the menus from the keyboard. With the focus
// anywhere else (the menu bar), GTK's own order stands.

#include <gtk/gtk.h>

#include <deque>

namespace cadenzo::platform::gtk {

class GtkPlatformWindow;

// A key press handed to a web view, told apart from every other by the fields WebKit's copy of
// the event keeps.
struct HandedKey {
  GtkWidget* view;  // compared, never used, until found among the window's live web views
  guint32 time;
  guint keyval;
  guint state;
  guint16 hardware_keycode;
  guint8 group;

  bool is(const GdkEventKey& event) const {
    return event.time == time && event.keyval == keyval && event.state == state &&
           event.hardware_keycode == hardware_keycode && event.group == group;
  }
};
// The key presses a window handed to its web views, oldest first.
using HandedKeys = std::deque<HandedKey>;

// The "key-press-event" handler of every application window.
gboolean page_first_key_press(GtkPlatformWindow& window, GdkEventKey* event);

}  // namespace cadenzo::platform::gtk
