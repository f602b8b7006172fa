#include "platform/gtk/gtk_file_drop.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.hpp"
#include "platform/gtk/gtk_file_chooser.hpp"

namespace cadenzo::platform::gtk {

namespace {

constexpr const char* kDropKey = "cadenzo-file-drop";
// Every drop token starts so; a request that carries a token no longer current is one that came
// after its drag was given up, and is answered with nothing.
constexpr std::string_view kTokenPrefix = "application/x-cadenzo-drop-";
// How long the engine's drag enter waits for the page's file input at most. A page that is busy
// or gone only delays it: the drag then goes on as the engine's own data drag.
constexpr guint kPrepareTimeoutMs = 1500;

// Runs in the page, as an async function, when a drag offering local files enters the view, and
// ends once the page's file input holds the files (or the engine turned the request down).
// `token` marks the input's chooser request as ours; `end` is the event that removes the
// listeners when the drag is over. Both are new for every drag and appear nowhere else, so a page
// cannot ask for either.
constexpr const char* kPrepareFunction = R"JS(
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.accept = token;
  const kinds = ['dragenter', 'dragover', 'drop'];
  const augment = (event) => {
    const transfer = event.dataTransfer;
    const files = input.files;
    if (!transfer || !files || !files.length) return;
    const types = Object.freeze(['Files', ...transfer.types]);
    const own = { types: { get: () => types, configurable: true } };
    if (event.type === 'drop') {
      // What a browser's drop holds: the files first, then the engine's own strings.
      const copy = new DataTransfer();
      for (const file of files) copy.items.add(file);
      for (const type of transfer.types) copy.items.add(transfer.getData(type), type);
      own.files = { get: () => copy.files, configurable: true };
      own.items = { get: () => copy.items, configurable: true };
    }
    Object.defineProperties(transfer, own);
  };
  for (const kind of kinds) addEventListener(kind, augment, true);
  addEventListener(end, () => {
    for (const kind of kinds) removeEventListener(kind, augment, true);
  }, { capture: true, once: true });
  const chosen = new Promise((resolve) => {
    input.addEventListener('change', resolve, { once: true });
    input.addEventListener('cancel', resolve, { once: true });
  });
  input.click();
  await chosen;
)JS";

struct HeldData {
  GtkSelectionData* data = nullptr;
  gint x = 0, y = 0;
  guint info = 0, time = 0;
};

struct HeldDrop {
  gint x = 0, y = 0;
  guint time = 0;
};

// One per web view, owned by the view.
struct FileDrop {
  WebKitWebView* view = nullptr;
  // The engine's own handlers of the signals we stand in front of, kept blocked: they run only
  // when we pass a signal on.
  std::vector<gulong> engine_received, engine_drop;
  gulong own_received = 0, own_drop = 0;

  // The drag being prepared: its context, the URI list held back, its local files, and the token
  // its file input carries.
  GdkDragContext* context = nullptr;
  HeldData held;
  std::optional<HeldDrop> drop;
  std::vector<std::string> paths;
  std::string token;
  guint timeout = 0;
  // Counts preparations, so that a page's late answer finds out whether its drag is still the
  // one being prepared.
  unsigned generation = 0;
  // Stops waiting for the page when the view goes; an answer already on its way finds the
  // handling gone through `alive`.
  GCancellable* cancellable = g_cancellable_new();
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // The end event of the drag whose listeners are in the page, and the pending leave.
  std::string end_event;
  guint leave = 0;

  ~FileDrop() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    clear_preparation();
    if (leave)
      g_source_remove(leave);
  }

  void clear_preparation() {
    if (timeout)
      g_source_remove(timeout);
    timeout = 0;
    if (held.data)
      gtk_selection_data_free(held.data);
    held = {};
    drop.reset();
    paths.clear();
    token.clear();
    if (context)
      g_object_unref(context);
    context = nullptr;
    ++generation;
  }
};

std::string random_name(const char* prefix) {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes))
    return {};
  std::string name = prefix;
  static constexpr char kHex[] = "0123456789abcdef";
  for (auto byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

// The local files a URI list names that exist now; other URIs (links) are not files.
std::vector<std::string> local_files(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path && g_file_test(path, G_FILE_TEST_EXISTS))
      paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Passes a signal on to the engine's handlers alone.
template <typename... Args>
void pass_on(FileDrop& drop, const std::vector<gulong>& engine, gulong own, const char* signal,
             Args... args) {
  g_signal_handler_block(drop.view, own);
  for (gulong handler : engine)
    g_signal_handler_unblock(drop.view, handler);
  gboolean handled = FALSE;
  if constexpr (sizeof...(Args) == 4)
    g_signal_emit_by_name(drop.view, signal, args..., &handled);
  else
    g_signal_emit_by_name(drop.view, signal, args...);
  for (gulong handler : engine)
    g_signal_handler_block(drop.view, handler);
  g_signal_handler_unblock(drop.view, own);
}

void end_drag_listeners(FileDrop& drop) {
  if (drop.end_event.empty())
    return;
  // The name is letters, digits and "-": nothing to escape.
  run_script(drop.view, "dispatchEvent(new Event('" + drop.end_event + "'))");
  drop.end_event.clear();
}

// Hands the held URI list, and a drop that came meanwhile, to the engine.
void release(FileDrop& drop) {
  if (!drop.context)
    return;
  GdkDragContext* context = GDK_DRAG_CONTEXT(g_object_ref(drop.context));
  HeldData held = drop.held;
  drop.held = {};
  const auto dropped = drop.drop;
  drop.clear_preparation();
  pass_on(drop, drop.engine_received, drop.own_received, "drag-data-received", context, held.x,
          held.y, held.data, held.info, held.time);
  gtk_selection_data_free(held.data);
  if (dropped) {
    pass_on(drop, drop.engine_drop, drop.own_drop, "drag-drop", context, dropped->x, dropped->y,
            dropped->time);
    end_drag_listeners(drop);
  }
  g_object_unref(context);
}

gboolean on_prepare_timeout(gpointer data) {
  auto& drop = *static_cast<FileDrop*>(data);
  drop.timeout = 0;
  release(drop);
  return G_SOURCE_REMOVE;
}

struct Prepared {
  FileDrop* drop;
  std::weak_ptr<bool> alive;
  unsigned generation;
};

void on_prepared(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Prepared> prepared(static_cast<Prepared*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error))
    g_object_unref(value);
  if (error) {
    // Cancelled: the view has gone, and its drop handling with it.
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (gone)
      return;
  }
  // The page's input holds the files now: the engine may start the drag.
  if (!prepared->alive.expired() && prepared->drop->generation == prepared->generation)
    release(*prepared->drop);
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                      guint info, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  const bool uri_list =
      gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("text/uri-list");
  std::vector<std::string> paths;
  // Only a drag from another program carries files the user picked. A drag that started in this
  // process started in a page, which may have put any file:// URI in its data: the engine keeps
  // it a data drag. And while a page's own chooser is open the engine takes no other request, so
  // the drag stays the engine's data drag then too.
  if (uri_list && !drop.context && !gtk_drag_get_source_widget(context) &&
      !file_chooser_open(drop.view))
    paths = local_files(data);
  std::string token = paths.empty() ? "" : random_name(kTokenPrefix.data());
  std::string end_event = token.empty() ? "" : random_name("cadenzo-drag-end-");
  if (token.empty() || end_event.empty()) {
    pass_on(drop, drop.engine_received, drop.own_received, "drag-data-received", context, x, y,
            data, info, time);
    return;
  }
  end_drag_listeners(drop);
  drop.context = GDK_DRAG_CONTEXT(g_object_ref(context));
  drop.held = {gtk_selection_data_copy(data), x, y, info, time};
  drop.paths = std::move(paths);
  drop.token = token;
  drop.end_event = end_event;
  drop.timeout = g_timeout_add(kPrepareTimeoutMs, on_prepare_timeout, &drop);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "token", "s", token.c_str());
  g_variant_dict_insert(&arguments, "end", "s", end_event.c_str());
  auto* prepared = new Prepared{&drop, drop.alive, drop.generation};
  webkit_web_view_call_async_javascript_function(drop.view, kPrepareFunction, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 drop.cancellable, on_prepared, prepared);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (drop.leave) {
    g_source_remove(drop.leave);
    drop.leave = 0;
  }
  if (drop.context == context) {
    // Still preparing: the drop waits for the files, and goes with the URI list.
    drop.drop = HeldDrop{x, y, time};
    return TRUE;
  }
  pass_on(drop, drop.engine_drop, drop.own_drop, "drag-drop", context, x, y, time);
  end_drag_listeners(drop);
  return TRUE;
}

gboolean on_leave_settled(gpointer self) {
  // No drop followed the leave: the drag is over for this view.
  auto& drop = *static_cast<FileDrop*>(self);
  drop.leave = 0;
  drop.clear_preparation();
  end_drag_listeners(drop);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  // GTK reports a leave before every drop too; only a leave that no drop follows ends the drag.
  auto& drop = *static_cast<FileDrop*>(self);
  if (!drop.leave)
    drop.leave = g_timeout_add(0, on_leave_settled, &drop);
}

std::vector<gulong> block_engine_handlers(WebKitWebView* view, const char* signal) {
  std::vector<gulong> handlers;
  const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
  while (gulong handler = g_signal_handler_find(
             view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), id,
             0, nullptr, nullptr, nullptr)) {
    g_signal_handler_block(view, handler);
    handlers.push_back(handler);
  }
  return handlers;
}

}  // namespace

void handle_file_drops(WebKitWebView* view) {
  auto* drop = new FileDrop;
  drop->view = view;
  drop->engine_received = block_engine_handlers(view, "drag-data-received");
  drop->engine_drop = block_engine_handlers(view, "drag-drop");
  drop->own_received =
      g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), drop);
  drop->own_drop = g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drop);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), drop);
  g_object_set_data_full(G_OBJECT(view), kDropKey, drop,
                         [](gpointer data) { delete static_cast<FileDrop*>(data); });
}

bool answer_file_drop_request(WebKitWebView* view, WebKitFileChooserRequest* request) {
  auto* drop = static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kDropKey));
  if (!drop)
    return false;
  bool ours = false, current = false;
  const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
  for (auto* type = types; type && *type; ++type) {
    ours = ours || std::string_view(*type).starts_with(kTokenPrefix);
    current = current || (!drop->token.empty() && drop->token == *type);
  }
  if (!ours)
    return false;
  if (!current) {
    webkit_file_chooser_request_cancel(request);
    return true;
  }
  // Exactly the files of this drag, once.
  drop->token.clear();
  std::vector<std::string> escaped;
  for (const auto& path : drop->paths)
    escaped.push_back(chooser_path(path));
  std::vector<const gchar*> list;
  for (const auto& path : escaped)
    list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return true;
}

}  // namespace cadenzo::platform::gtk
