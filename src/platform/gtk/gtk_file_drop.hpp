#pragma once

// Files dropped onto a web view reach the page as File objects.
//
// WebKitGTK receives an XDND drop of `text/uri-list` file:// URIs correctly: it reads the list,
// keeps the file names, and hands them to an <input type=file> that the drop lands on. But since
// the fix for CVE-2025-13947 (WebKit bug 303434, in WebKitGTK 2.50.3 and later) the engine's
// DataTransfer refuses file access on every port but Apple's, so a drop anywhere else is a data
// drag: no "Files" type, no file items, an empty `files`. What it does show names the user's
// files: the type "text/uri-list" (its data hidden) and "text/html", a link to the file:// URI
// that getData() returns at the drop. Nothing in the drop target list or the selection data
// changes that; it is the engine's build.
//
// Every frame of every page first runs a guard script, in the page's world, before any script of
// its own: it wraps the engine's DataTransfer getters (`types`, `items`, `files`, `getData`) so
// that, during a drag from another program offering local files, listeners at every level and
// in every frame see what a browser shows for a drag of files: `types` ["Files"], no items before
// the drop, file items only at the drop, and no text in any format. A page never holds the
// engine's own getters, however early its listeners were registered.
//
// The files themselves come through the one way the engine still gives a page File objects for
// paths the user chose: a file input, whose chosen files the engine's UI side hands over itself.
// It acts only for a drag from another program offering local files (a drag that a page started
// never counts: a page may name any file:// URI in its own drag, which is what that CVE was
// about), and only once the user drops it on the view:
//
// - When such a drag reaches the view, every frame is told of it (same-origin frames through the
//   guard's hook, others by a message only the guard reads), before the engine's first event of
//   it (the engine's events and our scripts travel to the web process in the order they were
//   sent).
// - The drop is held back from the engine, with the leave GTK sends just before it (the engine
//   ends the drag at a leave that no drop follows in the same turn of the loop). In a script world
//   of its own, which page scripts can neither see nor change, a detached file input that only
//   this layer recognises (a one-time token in its `accept`) is clicked; the file chooser request
//   it raises is answered at once with exactly the dropped files, without a dialog. The input's
//   files are handed to the guard of every same-origin frame as a DataTransfer, through an event
//   whose name is new for every drag. Then the engine gets the leave and the drop, and at the drop
//   the guard shows that DataTransfer's `types` (["Files"]), `files` and `items`.
// - The end of the drop, the next drag (a drag that leaves may come back, so it lasts until then)
//   or the view going ends the drag: the frames are told, a preparation still running is given up
//   (its chooser request, if it comes, is turned down) and a drop still held goes to the engine
//   as it is. So does a drop whose preparation a hung page has not finished in time.
// - A drop the page does not take makes the engine load its first URI in place of the page, as a
//   browser tab does. The page is the whole application here, so that load is refused
//   (is_drop_navigation()).
//
// When the engine carries the files itself (a WebKitGTK that gives trusted drops their files
// back), its own getters say "Files" in `types`. Once they do, the guard steps aside for the rest
// of the drag, and the drop preparation asks the frames first and does nothing.

#include <webkit2/webkit2.h>

#include <string_view>

namespace cadenzo::platform::gtk {

// Sets up the file drop handling of `view`. Call once, right after the view is made and before
// any other drag handler is connected to it. Main thread.
void handle_file_drops(WebKitWebView* view);

// Whether a navigation to `uri` is the engine loading a URI of a drop from another program that
// the page did not take, which would replace the page. Main thread.
bool is_drop_navigation(WebKitWebView* view, std::string_view uri);

// Answers `request` when it is the one the drop handling of `view` asked for, and says whether
// it was. Main thread.
bool answer_file_drop_request(WebKitWebView* view, WebKitFileChooserRequest* request);

}  // namespace cadenzo::platform::gtk
