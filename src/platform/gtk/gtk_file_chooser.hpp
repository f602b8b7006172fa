#pragma once

// The page's file chooser: a click on <input type=file> reaches the application as WebKit's
// "run-file-chooser" request, answered here with a GtkFileChooserNative (the desktop's own
// chooser where a file-chooser portal runs, GTK's dialog elsewhere).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace cadenzo::platform::gtk {

class GtkPlatformWebView;

// Answers every file chooser request of `webview` with a chooser that is modal and transient for
// the view's window. It starts in the folder of the last chooser of the web view's platform that
// was answered with files. Main thread.
void handle_file_choosers(GtkPlatformWebView& webview);

// The filter for an input's `accept` list: the MIME types WebKit's request names (wildcards such
// as "audio/*" included) and the list's file name extensions (".wav"), in any letter case. A
// floating reference; null when the list names neither.
GtkFileFilter* accept_filter(const gchar* const* mime_types, const std::string& accept);

// Whether a chooser of `view` is open. Main thread.
bool file_chooser_open(WebKitWebView* view);

// `path` in the form WebKitFileChooserRequest expects of a chosen file: it decodes percent
// escapes in what it is given, so a literal "%" must arrive as "%25".
std::string chooser_path(const std::string& path);

}  // namespace cadenzo::platform::gtk
