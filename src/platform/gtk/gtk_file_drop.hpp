#pragma once

// Files dropped onto a web view reach the page as File objects.
//
// WebKitGTK receives an XDND drop of `text/uri-list` file:// URIs correctly: it reads the list,
// keeps the file names, and hands them to an <input type=file> that the drop lands on. But since
// the fix for CVE-2025-13947 (WebKit bug 303434, in WebKitGTK 2.50.3 and later) the engine's
// DataTransfer refuses file access on every port but Apple's, so a drop anywhere else is a data
// drag: no "Files" type, no file items, an empty `files`, and the URI list hidden because it
// names local paths. Nothing in the drop target list or the selection data changes that; it is
// the engine's build.
//
// The workaround uses the one way the engine still gives a page File objects for paths the user
// chose: a file input. When a drag from another program offering local files enters the view
// (a drag that a page started never counts: a page may name any file:// URI in its own drag,
// which is what that CVE was about), its URI list is held
// back from the engine for a moment; a script in the page clicks a detached file input that only
// this layer can recognise (a one-time token in its `accept`), and the file chooser request it
// raises is answered at once with exactly the dragged files, without a dialog. Then the engine
// gets the URI list and runs the drag as usual. While that drag lasts, capturing listeners
// registered before the engine's first event add "Files" to the page's `types`, and on the drop
// put the input's files in its `files` and `items`. The page's own dragenter, dragover and drop
// events are the engine's, in the engine's order; the page gains no global and no access to
// anything but the dropped files, and the listeners go when the drag ends.

#include <webkit2/webkit2.h>

namespace cadenzo::platform::gtk {

// Sets up the file drop handling of `view`. Call once, right after the view is made and before
// any other drag handler is connected to it. Main thread.
void handle_file_drops(WebKitWebView* view);

// Answers `request` when it is the one the drop handling of `view` asked for, and says whether
// it was. Main thread.
bool answer_file_drop_request(WebKitWebView* view, WebKitFileChooserRequest* request);

}  // namespace cadenzo::platform::gtk
