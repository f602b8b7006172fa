// WebKit web-process extension: gives every frame a native `window.ipc.postMessage(text)` that
// sends the text to the application together with the URL of the frame that posted it.
//
// Script message handlers are visible to every frame, and the UI process cannot tell which frame
// sent a message; an iframe's message must never pass for the top page's. The frame URL is read
// here from the frame object itself, not from anything the page can change.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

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

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* ref = new FrameRef;
  g_weak_ref_init(&ref->page, page);
  g_weak_ref_init(&ref->frame, frame);
  JSCValue* function = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message), ref,
                                              free_frame_ref, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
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
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
