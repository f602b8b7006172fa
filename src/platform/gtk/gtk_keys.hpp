#pragma once

// Keys on GTK reach the page first, as in a browser: a key pressed while a web view has the focus
// goes to the page before any menu accelerator. GTK's windows run their accelerators before the
// focus widget sees a key, so a window's key events go through page_first_key() instead.
//
// WebKitGTK hands a key event to the web process and, when the page leaves it unhandled (no
// preventDefault, no editing command that took it), marks the view to pass its next key event on
// to GTK's own handling and dispatches the same event again with gtk_main_do_event(). That second
// dispatch is when the window's accelerators and key bindings get their turn. The editing
// shortcuts (copy, paste, undo, select all) are taken by the engine's own key bindings when there
// is something to edit, so they act once, in the page; the menu's editing entries act only on
// keys the page left.
//
// The second dispatch must reach the view that marked itself, and nothing else may send the key
// to a page again. GTK routes it like any key: to a modal dialog or a menu holding the grab when
// one has opened meanwhile, and otherwise to the window, whose class handler would hand it to the
// view once more. So every key event handed to a view carries a tag in reserved bits of its state,
// as input methods tag the events they put back, and a key snooper, which GTK runs before it
// routes any key, takes the tagged events it is given straight from the engine: the view gets its
// event back (which clears its mark), then, unless another window holds the grab, the window's
// accelerators and key bindings, in GTK's order. Nothing else sees a returned key. A tag names the
// view it was handed to, so keys answered late, repeated keys and keys with equal timestamps are
// all told apart.
//
// Two shortcuts belong to the application and act before the page sees them, so that no page can
// keep a user from leaving: Quit and Close Window of the window's menu bar. So does the key that
// opens the menu bar (F10), the only way to reach the menus from the keyboard. With the focus
// anywhere else (the menu bar), GTK's own order stands.

#include <gtk/gtk.h>

#include <array>
#include <cstdint>

namespace cadenzo::platform::gtk {

class GtkPlatformWindow;

// The key events handed to web views, until the engine gives them back. One per process, made
// with the platform on the main thread: it installs the process's key snooper and GDK event
// handler, and removes them when it goes.
class KeyRouter {
 public:
  // Bits 16 to 23 of a key event's state: reserved by GDK, never set by X11, and not among those
  // input methods use (24 and 25).
  static constexpr guint kTagShift = 16;
  static constexpr guint kTagMask = 0xffu << kTagShift;

  KeyRouter();
  ~KeyRouter();
  KeyRouter(const KeyRouter&) = delete;
  KeyRouter& operator=(const KeyRouter&) = delete;

  // Hands a copy of `event` (a key press or release that `window` got) to `view`, its focus,
  // tagged so that its return is known for what it is.
  void hand(GtkWindow* window, GtkWidget* view, const GdkEventKey& event);

 private:
  static gint on_key_snooped(GtkWidget* grab, GdkEventKey* event, gpointer self);
  static void on_gdk_event(GdkEvent* event, gpointer self);

  // The view that tag `tag` was handed to, with a reference, and the tag freed; null when it is
  // gone or the tag is not in use (a freed slot holds no view).
  GtkWidget* take(guint tag);

  // Views by tag (0 is "no tag"). A key the page handled never comes back: its slot is taken
  // again once the tags have gone round, after 255 later keys.
  std::array<GWeakRef, 256> m_views{};
  guint m_next_tag = 1;
  guint m_snooper = 0;
  // The event GDK's queue is dispatching, which came from the display (or an input method that
  // put back a copy of a tagged event) and so is never one the engine gives back.
  GdkEvent* m_from_queue = nullptr;
};

// The "key-press-event" and "key-release-event" handler of every application window.
gboolean page_first_key(GtkPlatformWindow& window, GdkEventKey* event);

}  // namespace cadenzo::platform::gtk
