#include "platform/gtk/gtk_file_chooser.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "base/ascii.hpp"
#include "base/translation.hpp"
#include "platform/gtk/gtk_file_drop.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_webview.hpp"

namespace cadenzo::platform::gtk {

namespace {

// What WebKit's request does not say about the input that asked: the file name extensions of its
// `accept` list and whether it asks for a folder. Read from the focused element, where a click
// leaves the input, in a script world of our own that the page's scripts cannot change.
constexpr const char* kInputFactsScript =
    "(() => { const e = document.activeElement;"
    " if (!(e instanceof HTMLInputElement) || e.type !== 'file') return '';"
    " return (e.webkitdirectory ? 'folder;' : 'files;') + e.accept })()";
constexpr const char* kChooserWorld = "cadenzo-file-chooser";

struct Chooser {
  WebKitWebView* view;  // a reference of ours
  WebKitFileChooserRequest* request;
  GtkPlatform* platform;
  GtkFileChooserNative* native = nullptr;
  bool folder = false;  // asked for by a folder input
  // Stops the wait for the page's answer when the chooser goes first.
  GCancellable* cancellable = g_cancellable_new();
  // Ends with the chooser: the chosen folders' mirrors, made on a worker, are then for nobody.
  std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
  ~Chooser() {
    liveness->end();
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (native)
      g_object_unref(native);
    g_object_unref(request);
    g_object_unref(view);
  }
};

// A glob that matches `extension` (".wav") in any case, as GTK 3 patterns are case-sensitive.
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*";
  for (char c : extension) {
    if (is_ascii_alpha(static_cast<unsigned char>(c))) {
      pattern += '[';
      pattern += ascii_lower(c);
      pattern += ascii_upper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The extensions (".wav") of an `accept` list; MIME types come from WebKit's request.
std::vector<std::string> accept_extensions(const std::string& accept) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= accept.size()) {
    std::size_t end = accept.find(',', start);
    if (end == std::string::npos)
      end = accept.size();
    std::string token = accept.substr(start, end - start);
    const auto first = token.find_first_not_of(" \t\n\r\f");
    const auto last = token.find_last_not_of(" \t\n\r\f");
    token = first == std::string::npos ? "" : token.substr(first, last - first + 1);
    if (token.size() > 1 && token[0] == '.')
      out.push_back(token);
    start = end + 1;
  }
  return out;
}

void on_view_destroyed(GtkWidget*, gpointer data);

void finish(Chooser* chooser) {
  g_signal_handlers_disconnect_by_func(chooser->view, reinterpret_cast<gpointer>(on_view_destroyed),
                                       chooser);
  // The web view object is looked up rather than kept: it may have gone before its view.
  if (auto* webview = GtkPlatformWebView::from_view(chooser->view))
    webview->set_file_chooser_open(false);
  delete chooser;
}

// Hands the engine `chosen`, or, when there is nothing, tells the page the chooser was cancelled.
void answer(Chooser* chooser, const std::vector<std::string>& chosen) {
  std::vector<std::string> paths;
  for (const auto& path : chosen)
    paths.push_back(chooser_path(path));
  if (paths.empty()) {
    // Cancel, or a chooser closed in any other way: the page gets its `cancel` event.
    webkit_file_chooser_request_cancel(chooser->request);
  } else {
    std::vector<const gchar*> list;
    for (const auto& path : paths)
      list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(chooser->request, list.data());
  }
  finish(chooser);
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* chooser = static_cast<Chooser*>(data);
  auto* files_chooser = GTK_FILE_CHOOSER(chooser->native);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(files_chooser);
    for (GSList* name = names; name; name = name->next)
      paths.push_back(static_cast<const char*>(name->data));
    // The next chooser starts where these came from. The chooser's own current folder is not
    // that when the user typed a path.
    if (names) {
      gchar* folder = g_path_get_dirname(static_cast<const char*>(names->data));
      chooser->platform->set_chooser_folder(folder);
      g_free(folder);
    }
    g_slist_free_full(names, g_free);
  }
  // Sandboxed web content cannot list a chosen folder; it lists our mirror of it instead, or,
  // where the folder cannot be mirrored, gets its files one by one. Both walk the folder, which
  // takes seconds for a large one: on the mirrors' worker, while the window goes on, and the
  // page gets the folder when it is ready. The chooser stays open for the page meanwhile.
  ChosenFolders* chosen = chooser->platform->chosen_folders();
  if (!chooser->folder || !chosen || paths.empty())
    return answer(chooser, paths);
  std::vector<std::filesystem::path> folders(paths.begin(), paths.end());
  chosen->prepare(std::move(folders), chooser->view,
                  [queue = chooser->platform->queue(), liveness = chooser->liveness,
                   chooser](std::vector<std::filesystem::path> prepared) {
                    std::vector<std::string> engine_paths;
                    for (auto& path : prepared)
                      engine_paths.push_back(std::move(path).string());
                    queue->post_for(liveness,
                                    [chooser, engine_paths = std::move(engine_paths)](bool alive) {
                                      if (alive)
                                        answer(chooser, engine_paths);
                                    });
                  });
}

void on_view_destroyed(GtkWidget*, gpointer data) {
  // The window went with the chooser open: the chooser goes too, unanswered by the user.
  auto* chooser = static_cast<Chooser*>(data);
  if (chooser->native) {
    g_signal_handlers_disconnect_by_data(chooser->native, chooser);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser->native));
  }
  webkit_file_chooser_request_cancel(chooser->request);
  finish(chooser);
}

void open_chooser(Chooser* chooser, const std::string& facts) {
  const bool folder = facts.starts_with("folder;");
  chooser->folder = folder;
  const std::string accept = facts.substr(std::min(facts.size(), facts.find(';') + 1));
  const bool multiple = webkit_file_chooser_request_get_select_multiple(chooser->request);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(chooser->view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // TRANSLATORS: the file chooser's title, and its buttons.
  const char* texts[] = {folder     ? tr_noop("Select Folder")
                         : multiple ? tr_noop("Select Files")
                                    : tr_noop("Select File"),
                         tr_noop("_Select"), tr_noop("_Cancel"),
                         // TRANSLATORS: the file chooser's filters: every file, and the files the
                         // page asks for.
                         tr_noop("All files"), tr_noop("Accepted files")};
  translation::translate_together(texts);
  chooser->native = gtk_file_chooser_native_new(
      texts[0], parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, texts[1],
      texts[2]);
  auto* files_chooser = GTK_FILE_CHOOSER(chooser->native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser->native), TRUE);
  gtk_file_chooser_set_select_multiple(files_chooser, multiple);
  gtk_file_chooser_set_local_only(files_chooser, TRUE);

  // The input's `accept` list as one filter, with "All files" beside it, as browsers offer.
  if (!folder) {
    if (GtkFileFilter* accepted =
            accept_filter(webkit_file_chooser_request_get_mime_types(chooser->request), accept)) {
      gtk_file_filter_set_name(accepted, texts[4]);
      gtk_file_chooser_add_filter(files_chooser, accepted);
      GtkFileFilter* all = gtk_file_filter_new();
      gtk_file_filter_set_name(all, texts[3]);
      gtk_file_filter_add_pattern(all, "*");
      gtk_file_chooser_add_filter(files_chooser, all);
    }
  }
  // The folder of the last choice in this run; the first chooser starts in the home folder, as
  // browsers' do, rather than in the recent files, where a folder cannot be selected at all.
  const std::string& last = chooser->platform->chooser_folder();
  gtk_file_chooser_set_current_folder(files_chooser,
                                      last.empty() ? g_get_home_dir() : last.c_str());

  g_signal_connect(chooser->native, "response", G_CALLBACK(on_response), chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser->native));
}

void on_input_facts(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    // Cancelled: the chooser has gone, and `data` with it.
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (gone)
      return;
  }
  auto* chooser = static_cast<Chooser*>(data);
  std::string facts;
  if (value) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      facts = text;
      g_free(text);
    }
    g_object_unref(value);
  }
  open_chooser(chooser, facts);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                             gpointer data) {
  auto& webview = *static_cast<GtkPlatformWebView*>(data);
  if (answer_file_drop_request(view, request))
    return TRUE;
  if (webview.file_chooser_open()) {
    // One chooser at a time, as the engine itself allows.
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  auto* chooser =
      new Chooser{WEBKIT_WEB_VIEW(g_object_ref(view)),
                  WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), &webview.platform()};
  webview.set_file_chooser_open(true);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), chooser);
  webkit_web_view_evaluate_javascript(view, kInputFactsScript, -1, kChooserWorld, nullptr,
                                      chooser->cancellable, on_input_facts, chooser);
  return TRUE;
}

}  // namespace

GtkFileFilter* accept_filter(const gchar* const* mime_types, const std::string& accept) {
  const auto extensions = accept_extensions(accept);
  if (!(mime_types && *mime_types) && extensions.empty())
    return nullptr;
  GtkFileFilter* accepted = gtk_file_filter_new();
  gtk_file_filter_set_name(accepted, "Accepted files");
  for (auto* type = mime_types; type && *type; ++type)
    gtk_file_filter_add_mime_type(accepted, *type);
  for (const auto& extension : extensions)
    gtk_file_filter_add_pattern(accepted, extension_pattern(extension).c_str());
  return accepted;
}

void handle_file_choosers(GtkPlatformWebView& webview) {
  g_signal_connect(webview.view(), "run-file-chooser", G_CALLBACK(on_run_file_chooser), &webview);
}

bool file_chooser_open(WebKitWebView* view) {
  const auto* webview = GtkPlatformWebView::from_view(view);
  return webview && webview->file_chooser_open();
}

std::string chooser_path(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out;
}

}  // namespace cadenzo::platform::gtk
