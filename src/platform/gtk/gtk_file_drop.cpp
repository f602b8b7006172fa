#include "platform/gtk/gtk_file_drop.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "base/random.hpp"
#include "platform/gtk/gtk_file_chooser.hpp"

namespace cadenzo::platform::gtk {

namespace {

constexpr const char* kDropKey = "cadenzo-file-drop";
// The script world the files of a drop are prepared in: page scripts never run there, so they
// can neither see its file input and DataTransfer nor replace what it calls.
constexpr const char* kPrepareWorld = "cadenzo-file-drop";
// Every drop token starts so; a request that carries a token no longer current is one that came
// after its drag was given up, and is answered with nothing.
constexpr std::string_view kTokenPrefix = "application/x-cadenzo-drop-";
// How long a drop waits for its files at most. A busy page, or one on a loaded machine, answers
// late but answers, and its drop should hold its files: only a page hung for this long gets the
// drop as the engine's own data drop, so that the dragging program is not kept waiting for ever.
// On an idle machine a thousand files take well under a second.
constexpr guint kPrepareTimeoutMs = 20000;
// How long after a drop reaches the engine a load of one of its URIs counts as the engine's load
// of a drop the page did not take. The engine starts that load as it handles the drop; a page
// that took the drop and then goes to the same address itself a little later is not held up.
constexpr gint64 kDropNavigationWindowUs = 2 * G_USEC_PER_SEC;

// Runs at the start of every document, in every frame, in the page's world, before any page
// script: the engine's DataTransfer getters are wrapped, once and for good, so that no listener,
// however early it was registered and in whichever frame, reads more of a file drag from another
// program than a browser shows: the type "Files", file items only, and no text in any format (the
// engine's URI list and the link markup it makes of it name the user's files). A page never holds
// the engine's own getters. `secret` is new for every web view: the hook it names is how this
// layer tells the frames of a drag (same-origin ones directly, others by a message that only this
// script reads); a page that found the hook could only hide a drag's data from itself.
constexpr const char* kGuardScript = R"JS(
  const apply = Reflect.apply, construct = Reflect.construct;
  const describe = Object.getOwnPropertyDescriptor, define = Object.defineProperty;
  const freeze = Object.freeze, stopImmediate = Event.prototype.stopImmediatePropagation;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const preventDefault = Event.prototype.preventDefault;
  const transferOf = describe(DragEvent.prototype, 'dataTransfer').get;
  const dataOf = describe(MessageEvent.prototype, 'data').get;
  const madeSet = new WeakSet(), add = WeakSet.prototype.add, has = WeakSet.prototype.has;
  const Native = DataTransfer, proto = Native.prototype;
  const engine = {
    types: describe(proto, 'types').get, items: describe(proto, 'items').get,
    files: describe(proto, 'files').get,
  };
  const includes = (list, value) => {
    for (let i = 0; i < list.length; i++) if (list[i] === value) return true;
    return false;
  };
  // The drag from another program offering local files that is over the page, if any.
  let drag = null;
  // Whether `transfer` is the engine's view of that drag, which is shown as a browser shows it.
  // A transfer the page made is its own; once the engine itself says "Files", it carries the
  // files and its view stands for the rest of the drag.
  const guarded = (transfer) => {
    if (!drag || drag.engineCarriesFiles || apply(has, madeSet, [transfer])) return false;
    const types = apply(engine.types, transfer, []);
    if (includes(types, 'Files')) {
      drag.engineCarriesFiles = true;
      return false;
    }
    return includes(types, 'text/uri-list');
  };
  // Before the drop: the type and no items, as for any protected drag of files; at the drop, the
  // files this layer handed over.
  const shown = () => drag.dropped || (drag.blank ??= construct(Native, []));
  const wrap = (name, replacement) => {
    const property = describe(proto, name);
    if (property.get) property.get = replacement;
    else property.value = replacement;
    define(proto, name, property);
  };
  // Frozen at the first drag it is shown for: an array frozen as every page starts would bring
  // the engine's code for frozen arrays into the memory of every page.
  let filesOnly = null;
  wrap('types', function () {
    if (!guarded(this)) return apply(engine.types, this, []);
    if (drag.dropped) return apply(engine.types, drag.dropped, []);
    return filesOnly ??= freeze(['Files']);
  });
  wrap('items', function () { return apply(engine.items, guarded(this) ? shown() : this, []); });
  wrap('files', function () { return apply(engine.files, guarded(this) ? shown() : this, []); });
  const getData = proto.getData;
  wrap('getData', function (...args) { return guarded(this) ? '' : apply(getData, this, args); });
  // Transfers the page makes, for example to set a file input's files, are never guarded.
  const made = new Proxy(Native, {
    construct(target, args, newTarget) {
      const transfer = construct(target, args, newTarget);
      apply(add, madeSet, [transfer]);
      return transfer;
    },
  });
  define(globalThis, 'DataTransfer', { ...describe(globalThis, 'DataTransfer'), value: made });

  const end = () => {
    if (!drag) return;
    apply(unlisten, globalThis, [drag.name + '-files', drag.onFiles, true]);
    apply(unlisten, globalThis, [drag.name + '-ask', drag.onAsk, true]);
    drag = null;
  };
  const hook = (op, name) => {
    end();
    if (op !== 'begin' || typeof name !== 'string') return;
    const current = {
      name, engineCarriesFiles: false, dropped: null, blank: null,
      onFiles: (event) => {
        apply(stopImmediate, event, []);
        current.dropped = apply(transferOf, event, []);
      },
      onAsk: (event) => {
        apply(stopImmediate, event, []);
        if (current.engineCarriesFiles) apply(preventDefault, event, []);
      },
    };
    drag = current;
    apply(listen, globalThis, [name + '-files', current.onFiles, true]);
    apply(listen, globalThis, [name + '-ask', current.onAsk, true]);
  };
  define(globalThis, secret, { value: hook });
  // Frames of other origins hear of a drag by a message; the page's own listeners never see it.
  apply(listen, globalThis, ['message', (event) => {
    const data = apply(dataOf, event, []);
    if (!data || typeof data !== 'object' || !Array.isArray(data[secret])) return;
    apply(stopImmediate, event, []);
    hook(data[secret][0], data[secret][1]);
  }, true]);
)JS";

// Runs in the page's world of the top frame when a drag from another program offering local
// files reaches the view, before the engine's first event of it, and again with `op` "end" when
// it is over. Tells every frame, through the hook of the guard script. `name` starts the names of
// this drag's events ("-ask", "-files"): it is new for every drag and appears nowhere else, so a
// page can neither send nor hear them.
constexpr const char* kTellFramesFunction = R"JS(
  const tell = (frame) => {
    try {
      frame[secret](op, name);
    } catch {
      try { frame.postMessage({ [secret]: [op, name] }, '*'); } catch {}
    }
    for (let i = 0; i < frame.length; i++) tell(frame[i]);
  };
  tell(window);
)JS";

// Runs in the preparation world when the drag is dropped. Asks the frames whether the engine
// carries the files itself, and if not, fills a detached file input marked by `token` and hands
// its files to every frame of the page's origin as a DataTransfer.
constexpr const char* kPrepareFunction = R"JS(
  const frames = [];
  const collect = (frame) => {
    try {
      frame.document;
      frames.push(frame);
    } catch {}
    for (let i = 0; i < frame.length; i++) collect(frame[i]);
  };
  collect(window);
  for (const frame of frames)
    if (!frame.dispatchEvent(new Event(name + '-ask', { cancelable: true }))) return;
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.accept = token;
  const chosen = new Promise((resolve) => {
    input.addEventListener('change', resolve, { once: true });
    input.addEventListener('cancel', resolve, { once: true });
  });
  // Held from the world's global while it waits: a detached input nothing refers to is collected
  // together with this waiting call, which then ends without its files.
  const waiting = (globalThis.waiting ??= new Set());
  waiting.add(input);
  input.click();
  await chosen;
  waiting.delete(input);
  if (!input.files.length) return;
  const transfer = new DataTransfer();
  for (const file of input.files) transfer.items.add(file);
  for (const frame of frames)
    frame.dispatchEvent(new DragEvent(name + '-files', { dataTransfer: transfer }));
)JS";

struct HeldDrop {
  gint x = 0, y = 0;
  guint time = 0;
  // The leave GTK sent just before the drop, if any, and its time.
  std::optional<guint> leave;
};

// A drag from another program offering local files, from the first data the engine asked of it
// until it is dropped or another drag takes its place.
struct Drag {
  Drag(GdkDragContext* drag_context, std::vector<std::string> dragged, std::string event_name)
      : context(GDK_DRAG_CONTEXT(g_object_ref(drag_context))),
        paths(std::move(dragged)),
        name(std::move(event_name)) {}
  Drag(const Drag&) = delete;
  Drag& operator=(const Drag&) = delete;
  ~Drag() {
    // Answers that come later are about a drag that is over.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (timeout)
      g_source_remove(timeout);
    // A drop that never reached the engine (the view went) failed; the source must hear so.
    if (held)
      gtk_drag_finish(context, FALSE, FALSE, held->time);
    g_object_unref(context);
  }

  GdkDragContext* context;
  std::vector<std::string> paths;
  std::string name;
  GCancellable* cancellable = g_cancellable_new();
  std::optional<HeldDrop> held;
  // The preparation's token, until its chooser request has been answered.
  std::string token;
  guint timeout = 0;
};

// One per web view, owned by the view.
struct FileDrop {
  FileDrop() = default;
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;
  ~FileDrop() { forget_leave(); }

  void forget_leave() {
    if (leave_settle)
      g_source_remove(leave_settle);
    leave_settle = 0;
    if (leave)
      g_object_unref(leave);
    leave = nullptr;
  }

  WebKitWebView* view = nullptr;
  // Names the guard script's hook in this view's frames.
  std::string secret;
  // The URIs offered by the drag from another program that was dropped last, and when the drop
  // reached the engine, which loads the first of them when the page does not take the drop.
  std::vector<std::string> dropped_uris;
  gint64 dropped_at = 0;
  // The URIs of the drag from another program that is over the view (compared, never used).
  std::vector<std::string> offered;
  const GdkDragContext* offered_by = nullptr;
  // The engine's own leave and drop handlers, kept blocked: they run only when we pass a signal
  // on. Its motion and data handlers run after ours as they are.
  std::vector<gulong> engine_leave, engine_drop;
  gulong own_leave = 0, own_drop = 0;
  std::unique_ptr<Drag> drag;
  // A leave not passed on yet: GTK sends one before every drop too, and the engine ends its drag
  // at a leave that no drop follows in the same turn of the loop.
  GdkDragContext* leave = nullptr;
  guint leave_time = 0;
  guint leave_settle = 0;
};

// What a page call's answer needs to know: the drop handling (alive as long as the view, which
// the call holds) and the drag it was made for, over once its cancellable is cancelled.
struct Call {
  FileDrop* drop;
  GCancellable* cancellable;
};

std::string random_name(std::string_view prefix) {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes))
    return {};
  std::string name(prefix);
  static constexpr char kHex[] = "0123456789abcdef";
  for (auto byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name;
}

std::vector<std::string> uris(GtkSelectionData* data) {
  std::vector<std::string> list;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri)
    list.emplace_back(*uri);
  g_strfreev(uris);
  return list;
}

// The local files among `uris` that exist now; other URIs (links) are not files.
std::vector<std::string> local_files(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path && g_file_test(path, G_FILE_TEST_EXISTS))
      paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

// `uri` as GLib writes it back after parsing, so that two spellings of one URI compare equal;
// empty when it does not parse.
std::string rewritten(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed)
    return {};
  gchar* text = g_uri_to_string(parsed);
  std::string out(text);
  g_free(text);
  g_uri_unref(parsed);
  return out;
}

// Calls `body` as an async function in `world` (the page's when null) with string arguments.
// `done`, when given, hears of the end of the call with a Call of `drop` and `cancellable`.
void call_function(WebKitWebView* view, const char* body,
                   std::initializer_list<std::pair<const char*, std::string_view>> arguments,
                   const char* world, GCancellable* cancellable = nullptr, FileDrop* drop = nullptr,
                   GAsyncReadyCallback done = nullptr) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [key, value] : arguments)
    g_variant_dict_insert_value(&dict, key,
                                g_variant_new_take_string(g_strndup(value.data(), value.size())));
  gpointer data = done ? new Call{drop, G_CANCELLABLE(g_object_ref(cancellable))} : nullptr;
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&dict), world,
                                                 nullptr, cancellable, done, data);
}

// Passes a signal on to the engine's handlers alone, and gives back their answer.
template <typename... Args>
gboolean pass_on(FileDrop& drop, const std::vector<gulong>& engine, gulong own, const char* signal,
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
  return handled;
}

void pass_leave(FileDrop& drop, GdkDragContext* context, guint time) {
  pass_on(drop, drop.engine_leave, drop.own_leave, "drag-leave", context, time);
}

// Ends the drag: a drop held back goes to the engine as it is, with its leave, and the page's
// listeners go.
void end_drag(FileDrop& drop) {
  const std::unique_ptr<Drag> drag = std::move(drop.drag);
  if (!drag)
    return;
  if (auto held = std::exchange(drag->held, std::nullopt)) {
    if (held->leave)
      pass_leave(drop, drag->context, *held->leave);
    drop.dropped_at = g_get_monotonic_time();
    pass_on(drop, drop.engine_drop, drop.own_drop, "drag-drop", drag->context, held->x, held->y,
            held->time);
  }
  call_function(drop.view, kTellFramesFunction,
                {{"op", "end"}, {"name", drag->name}, {"secret", drop.secret}}, nullptr);
}

// Passes on a leave still waiting: no drop followed it. The drag stays ours until it is dropped
// or another one comes, as it may come back, and the engine tells the page of the leave only
// later, in a turn of the loop of its own, when the page's listeners must still be there.
void settle_leave(FileDrop& drop) {
  if (!drop.leave)
    return;
  GdkDragContext* context = GDK_DRAG_CONTEXT(g_object_ref(drop.leave));
  const guint time = drop.leave_time;
  drop.forget_leave();
  pass_leave(drop, context, time);
  g_object_unref(context);
}

gboolean on_leave_settled(gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  drop.leave_settle = 0;
  settle_leave(drop);
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  settle_leave(drop);
  drop.leave = GDK_DRAG_CONTEXT(g_object_ref(context));
  drop.leave_time = time;
  drop.leave_settle = g_timeout_add(0, on_leave_settled, &drop);
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  // The engine hears of a leave before any later motion, as it would without us.
  settle_leave(drop);
  // The engine is about to take up a new drag: the one before is over, and a drop of it still
  // held goes first.
  if (drop.drag && drop.drag->context != context)
    end_drag(drop);
  return FALSE;
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                      guint, guint, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  if (drop.drag && drop.drag->context == context)
    return;
  // Only a drag from another program carries files the user picked. A drag that started in this
  // process started in a page, which may have put any file:// URI in its data: the engine keeps
  // it a data drag.
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list") ||
      gtk_drag_get_source_widget(context))
    return;
  drop.offered = uris(data);
  drop.offered_by = context;
  auto paths = local_files(drop.offered);
  auto name = paths.empty() ? "" : random_name("cadenzo-drop-");
  if (name.empty())
    return;
  end_drag(drop);
  drop.drag = std::make_unique<Drag>(context, std::move(paths), std::move(name));
  // Sent before the engine's handler runs, so the page has its listeners before the engine's
  // first event of the drag.
  call_function(drop.view, kTellFramesFunction,
                {{"op", "begin"}, {"name", drop.drag->name}, {"secret", drop.secret}}, nullptr);
}

void on_prepared(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, nullptr))
    g_object_unref(value);
  // Whatever became of the script, the drop goes on, unless its drag is over already.
  if (!g_cancellable_is_cancelled(call->cancellable))
    end_drag(*call->drop);
  g_object_unref(call->cancellable);
}

gboolean on_prepare_timeout(gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  drop.drag->timeout = 0;
  end_drag(drop);
  return G_SOURCE_REMOVE;
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self) {
  auto& drop = *static_cast<FileDrop*>(self);
  drop.dropped_uris =
      drop.offered_by == context ? std::exchange(drop.offered, {}) : std::vector<std::string>{};
  drop.offered_by = nullptr;
  // GTK sent a leave just before the drop: it goes to the engine with the drop.
  std::optional<guint> leave;
  if (drop.leave == context) {
    leave = drop.leave_time;
    drop.forget_leave();
  }
  settle_leave(drop);
  Drag* drag = drop.drag && drop.drag->context == context ? drop.drag.get() : nullptr;
  // While a page's own chooser is open the engine takes no other request.
  std::string token =
      drag && !drag->held && !file_chooser_open(drop.view) ? random_name(kTokenPrefix) : "";
  if (token.empty()) {
    if (leave)
      pass_leave(drop, context, *leave);
    drop.dropped_at = g_get_monotonic_time();
    const gboolean handled =
        pass_on(drop, drop.engine_drop, drop.own_drop, "drag-drop", context, x, y, time);
    if (drag)
      end_drag(drop);
    return handled;
  }
  drag->held = HeldDrop{x, y, time, leave};
  drag->token = std::move(token);
  drag->timeout = g_timeout_add(kPrepareTimeoutMs, on_prepare_timeout, &drop);
  call_function(drop.view, kPrepareFunction, {{"token", drag->token}, {"name", drag->name}},
                kPrepareWorld, drag->cancellable, &drop, on_prepared);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer self) {
  // The engine's handlers go with the view: nothing is passed on any more.
  auto& drop = *static_cast<FileDrop*>(self);
  drop.forget_leave();
  drop.drag.reset();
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
  drop->secret = random_name("__cadenzo_drop_");
  if (drop->secret.empty())
    exit_fatal("no random bytes for the drop guard");
  const std::string guard =
      "(() => { const secret = '" + drop->secret + "';" + kGuardScript + "})();";
  WebKitUserScript* script =
      webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  drop->engine_leave = block_engine_handlers(view, "drag-leave");
  drop->engine_drop = block_engine_handlers(view, "drag-drop");
  drop->own_leave = g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), drop);
  drop->own_drop = g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drop);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), drop);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), drop);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), drop);
  g_object_set_data_full(G_OBJECT(view), kDropKey, drop,
                         [](gpointer data) { delete static_cast<FileDrop*>(data); });
}

bool is_drop_navigation(WebKitWebView* view, std::string_view uri) {
  auto* drop = static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kDropKey));
  if (!drop || drop->dropped_uris.empty())
    return false;
  if (g_get_monotonic_time() - drop->dropped_at > kDropNavigationWindowUs) {
    drop->dropped_uris.clear();
    return false;
  }
  // The engine may write the URI anew (escaping, a trailing slash): compare parsed forms too.
  const std::string loaded = rewritten(std::string(uri).c_str());
  return std::any_of(
      drop->dropped_uris.begin(), drop->dropped_uris.end(), [&](const std::string& dropped) {
        return dropped == uri || (!loaded.empty() && rewritten(dropped.c_str()) == loaded);
      });
}

bool answer_file_drop_request(WebKitWebView* view, WebKitFileChooserRequest* request) {
  auto* drop = static_cast<FileDrop*>(g_object_get_data(G_OBJECT(view), kDropKey));
  if (!drop)
    return false;
  Drag* drag = drop->drag.get();
  bool ours = false, current = false;
  const gchar* const* types = webkit_file_chooser_request_get_mime_types(request);
  for (auto* type = types; type && *type; ++type) {
    ours = ours || std::string_view(*type).starts_with(kTokenPrefix);
    current = current || (drag && !drag->token.empty() && drag->token == *type);
  }
  if (!ours)
    return false;
  if (!current) {
    webkit_file_chooser_request_cancel(request);
    return true;
  }
  // Exactly the files of this drop, once. One deleted since the drag came is left out, as one
  // gone before it came is: a File made now for a path that is gone reads as empty, and a page
  // would send it as an empty file.
  drag->token.clear();
  std::vector<std::string> escaped;
  for (const auto& path : drag->paths)
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
      escaped.push_back(chooser_path(path));
  if (escaped.empty()) {
    webkit_file_chooser_request_cancel(request);
    return true;
  }
  std::vector<const gchar*> list;
  for (const auto& path : escaped)
    list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
  return true;
}

}  // namespace cadenzo::platform::gtk
