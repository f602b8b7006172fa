// WebKit web-process extension: gives every frame a native `window.ipc.postMessage(text)` that
// sends the text to the application together with the URL of the frame that posted it.
//
// Script message handlers are visible to every frame, and the UI process cannot tell which frame
// sent a message; an iframe's message must never pass for the top page's. The frame URL is read
// here from the frame object itself, not from anything the page can change, as the platform
// contract requires of every layer (on_script_message in platform_webview.hpp).
//
// The same holds for camera and microphone requests: the engine asks the application without
// saying which frame wants the devices. Every frame's getUserMedia and getDisplayMedia therefore
// tell the application, before the engine's request and from the frame object, which frame URL
// is asking, and again when the call has settled; the application names the origins of the calls
// still open.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <utility>

#include "base/startup_trace.hpp"

namespace {

struct FrameRef {
  GWeakRef page;
  GWeakRef frame;
};

void free_frame_ref(gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  g_weak_ref_clear(&ref->page);
  g_weak_ref_clear(&ref->frame);
  delete ref;
}

void post_message(JSCValue* value, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  // Only text is a message; anything else is ignored.
  if (!value || !jsc_value_is_string(value))
    return;
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
  if (page && frame) {
    gchar* text = jsc_value_to_string(value);
    const gchar* uri = webkit_frame_get_uri(frame);
    if (text && uri && g_utf8_validate(text, -1, nullptr) && g_utf8_validate(uri, -1, nullptr)) {
      WebKitUserMessage* message = webkit_user_message_new("ipc", g_variant_new("(ss)", text, uri));
      webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    }
    g_free(text);
  }
  if (frame)
    g_object_unref(frame);
  if (page)
    g_object_unref(page);
}

// Sends `name` with `parameters` for the frame of `ref`, if it and its page still live.
void send_for_frame(FrameRef* ref, const char* name, GVariant* parameters) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ref->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
  if (page && frame) {
    WebKitUserMessage* message = webkit_user_message_new(name, parameters);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  } else {
    g_variant_unref(g_variant_ref_sink(parameters));
  }
  if (frame)
    g_object_unref(frame);
  if (page)
    g_object_unref(page);
}

// A media call begins: "media-begin" with the call's number and the frame's URL. The number is
// unique in the web process, whose messages reach the application in the order they were sent,
// so this one arrives before the engine's own request.
double media_begin(gpointer data) {
  static guint64 next = 0;
  auto* ref = static_cast<FrameRef*>(data);
  const guint64 call = ++next;
  std::string uri;
  if (auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame))) {
    const gchar* text = webkit_frame_get_uri(frame);
    if (text && g_utf8_validate(text, -1, nullptr))
      uri = text;
    g_object_unref(frame);
  }
  send_for_frame(ref, "media-begin", g_variant_new("(ts)", call, uri.c_str()));
  return static_cast<double>(call);
}

void media_end(double call, gpointer data) {
  send_for_frame(static_cast<FrameRef*>(data), "media-end",
                 g_variant_new("(t)", static_cast<guint64>(call)));
}

// Wraps the media calls of the frame's MediaDevices prototype before any page script runs. The
// engine's own functions stay inside the wrapper, and the built-ins it needs are taken now, so
// that a page that replaces them later can neither skip the messages nor lay hands on the
// originals. The property keeps its usual attributes: pages may still wrap it in turn.
constexpr const char* kMediaWrapper = R"((function (begin, end) {
  const proto = globalThis.MediaDevices && globalThis.MediaDevices.prototype;
  if (!proto) return;
  const apply = Reflect.apply, then = Promise.prototype.then, define = Object.defineProperty;
  // An index loop: for-of, run in every frame as it starts, would bring in the engine's iteration
  // code for two names.
  const names = ['getUserMedia', 'getDisplayMedia'];
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const original = proto[name];
    if (typeof original !== 'function') continue;
    const wrapped = { [name](...args) {
      const call = begin();
      let result;
      try {
        result = apply(original, this, args);
      } catch (error) {
        end(call);
        throw error;
      }
      const settled = () => end(call);
      apply(then, result, [settled, settled]);
      return result;
    } }[name];
    define(proto, name, { value: wrapped, writable: true, configurable: true, enumerable: true });
  }
}))";

void wrap_media_calls(JSCContext* context, FrameRef* begin_ref, FrameRef* end_ref) {
  JSCValue* begin = jsc_value_new_function(context, "begin", G_CALLBACK(media_begin), begin_ref,
                                           free_frame_ref, G_TYPE_DOUBLE, 0);
  JSCValue* end = jsc_value_new_function(context, "end", G_CALLBACK(media_end), end_ref,
                                         free_frame_ref, G_TYPE_NONE, 1, G_TYPE_DOUBLE);
  JSCValue* wrapper = jsc_context_evaluate(context, kMediaWrapper, -1);
  JSCValue* result =
      jsc_value_function_call(wrapper, JSC_TYPE_VALUE, begin, JSC_TYPE_VALUE, end, G_TYPE_NONE);
  g_object_unref(result);
  g_object_unref(wrapper);
  g_object_unref(end);
  g_object_unref(begin);
}

FrameRef* frame_ref(WebKitWebPage* page, WebKitFrame* frame) {
  auto* ref = new FrameRef;
  g_weak_ref_init(&ref->page, page);
  g_weak_ref_init(&ref->frame, frame);
  return ref;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  static bool first = true;
  if (std::exchange(first, false))
    cadenzo::startup_trace::mark("web: first window object cleared");
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message),
                                              frame_ref(page, frame), free_frame_ref, G_TYPE_NONE,
                                              1, JSC_TYPE_VALUE);
  // Like every bridge global: read-only, not enumerable, not configurable, and frozen.
  const auto fixed = static_cast<JSCValuePropertyFlags>(0);
  JSCValue* ipc = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(ipc, "postMessage", fixed, function);
  JSCValue* freeze = jsc_context_evaluate(context, "Object.freeze", -1);
  JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, ipc, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "ipc", fixed, ipc);
  g_object_unref(frozen);
  g_object_unref(freeze);
  g_object_unref(global);
  g_object_unref(ipc);
  g_object_unref(function);
  wrap_media_calls(context, frame_ref(page, frame), frame_ref(page, frame));
  g_object_unref(context);
}

// The web process's side of the start-up trace: its first page, request and loaded document.
void trace_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  static bool first = true;
  if (!std::exchange(first, false))
    return;
  cadenzo::startup_trace::mark("web: page created");
  g_signal_connect(page, "send-request",
                   G_CALLBACK(+[](WebKitWebPage*, WebKitURIRequest*, WebKitURIResponse*,
                                  gpointer) -> gboolean {
                     static bool first_request = true;
                     if (std::exchange(first_request, false))
                       cadenzo::startup_trace::mark("web: first request");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(+[](WebKitWebPage*, gpointer) {
                     static bool first_document = true;
                     if (std::exchange(first_document, false))
                       cadenzo::startup_trace::mark("web: first document loaded");
                   }),
                   nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  cadenzo::startup_trace::mark("web: extension loaded");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  if (cadenzo::startup_trace::enabled())
    g_signal_connect(extension, "page-created", G_CALLBACK(trace_page), nullptr);
}
