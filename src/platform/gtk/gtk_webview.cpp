#include "platform/gtk/gtk_webview.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/startup_trace.hpp"
#include "platform/gtk/gtk_file_chooser.hpp"
#include "platform/gtk/gtk_file_drop.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::platform::gtk {

namespace {

constexpr const char* kWebViewKey = "cadenzo-platform-webview";

// ---- Scheme answers -----------------------------------------------------------------------------

// Holds one reference on the engine's request until the answer is handed over on the main
// thread, where WebKit objects belong, or the responder goes unanswered.
class GtkSchemeResponder final : public SchemeResponder {
 public:
  GtkSchemeResponder(std::shared_ptr<TaskQueue> main_thread,
                     std::shared_ptr<const Liveness> webview, WebKitURISchemeRequest* request)
      : SchemeResponder(main_thread, std::move(webview)),
        m_main_thread(std::move(main_thread)),
        m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~GtkSchemeResponder() override {
    // Never answered: the request stays pending until its web view goes; only our reference
    // is dropped, on the main thread.
    if (auto* request = std::exchange(m_request, nullptr))
      on_main_thread([request, queue = m_main_thread](bool) { release(*queue, request); });
  }

 protected:
  void respond_impl(SchemeResponse response) override {
    auto* request = std::exchange(m_request, nullptr);
    on_main_thread(
        [request, queue = m_main_thread, response = std::move(response)](bool alive) mutable {
          if (alive)
            finish(request, response);
          release(*queue, request);
        });
  }

 private:
  // Drops our reference on the main thread, where the engine's objects live. Elsewhere the hand-
  // over was dropped because the loop has ended: the request is left to the ending process rather
  // than freed on a thread the engine does not expect.
  static void release(const TaskQueue& queue, WebKitURISchemeRequest* request) {
    if (queue.is_main_thread())
      g_object_unref(request);
  }

  static void finish(WebKitURISchemeRequest* request, SchemeResponse& response) {
    // The engine reads the body from the vector itself, which it frees when done with it
    // (on whichever thread): large answers are never copied here.
    const auto size = response.body.size();
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    auto* bytes = g_bytes_new_with_free_func(
        body->data(), size,
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
        webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  std::shared_ptr<TaskQueue> m_main_thread;
  WebKitURISchemeRequest* m_request;
};

// ---- Permission prompts -------------------------------------------------------------------------

// The request a permission dialog puts to the user, until it is answered. The dialog's response
// handler owns it; whichever way the dialog goes (an answer, its window closing, its parent going
// away), the handler goes with it and an unanswered request is denied.
struct PendingPermission {
  WebKitPermissionRequest* request;  // one reference of ours; null once answered
};

void deny_pending(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingPermission*>(data);
  if (auto* request = std::exchange(pending->request, nullptr)) {
    webkit_permission_request_deny(request);
    g_object_unref(request);
  }
  delete pending;
}

void on_permission_response(GtkDialog* dialog, gint response, gpointer data) {
  if (auto* request = std::exchange(static_cast<PendingPermission*>(data)->request, nullptr)) {
    if (response == GTK_RESPONSE_ACCEPT)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    g_object_unref(request);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Puts a camera, microphone or screen request to the user in the words of `prompt`.
void ask_for_media(WebKitWebView* view, WebKitPermissionRequest* request,
                   const MediaPrompt& prompt) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", prompt.question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), prompt.deny.c_str(), GTK_RESPONSE_REJECT,
                         prompt.allow.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Closing the dialog in any other way answers "deny".
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_permission_response),
                        new PendingPermission{WEBKIT_PERMISSION_REQUEST(g_object_ref(request))},
                        deny_pending, GConnectFlags{});
  gtk_widget_show(dialog);
}

// ---- Input --------------------------------------------------------------------------------------

// Back and forward mouse buttons (X11 buttons 8 and 9) go to the delegate and never to the
// engine, which would move the history by itself before the page could see them.
gboolean on_extra_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button != 8 && event->button != 9)
    return FALSE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
    return TRUE;
  auto* self = static_cast<GtkPlatformWebView*>(data);
  if (!self->alive())
    return TRUE;
  HistoryButtonEvent report;
  report.button = event->button == 8 ? HistoryButton::Back : HistoryButton::Forward;
  report.pressed = event->type == GDK_BUTTON_PRESS;
  report.position = {event->x, event->y};
  if (event->state & GDK_BUTTON1_MASK)
    report.held_buttons |= 1;
  if (event->state & GDK_BUTTON3_MASK)
    report.held_buttons |= 2;
  if (event->state & GDK_BUTTON2_MASK)
    report.held_buttons |= 4;
  const std::pair<GdkModifierType, Modifier> modifiers[] = {{GDK_CONTROL_MASK, Modifier::Control},
                                                            {GDK_SUPER_MASK, Modifier::Super},
                                                            {GDK_SHIFT_MASK, Modifier::Shift},
                                                            {GDK_MOD1_MASK, Modifier::Option}};
  for (const auto& [mask, modifier] : modifiers)
    if (event->state & mask)
      report.modifiers |= modifier;
  self->delegate().on_history_button(report);
  return TRUE;
}

// Runs a script in the main frame and ignores its outcome.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// ---- Scheme requests ----------------------------------------------------------------------------

namespace {

// Reads a request body straight into `out`. The engine hands the body over as a seekable stream
// whose size is known, so one read of the whole size (plus one byte, to see the end at once)
// usually does; otherwise the vector doubles as it fills.
void read_body(GInputStream* body, std::vector<std::uint8_t>& out) {
  std::size_t capacity = 65536;
  if (G_IS_SEEKABLE(body) && g_seekable_can_seek(G_SEEKABLE(body))) {
    const goffset start = g_seekable_tell(G_SEEKABLE(body));
    if (g_seekable_seek(G_SEEKABLE(body), 0, G_SEEK_END, nullptr, nullptr)) {
      const goffset end = g_seekable_tell(G_SEEKABLE(body));
      g_seekable_seek(G_SEEKABLE(body), start, G_SEEK_SET, nullptr, nullptr);
      if (end >= start)
        capacity = static_cast<std::size_t>(end - start) + 1;
    }
  }
  std::size_t used = 0;
  out.resize(capacity);
  for (;;) {
    gsize read = 0;
    const bool ok = g_input_stream_read_all(body, out.data() + used, out.size() - used, &read,
                                            nullptr, nullptr);
    used += read;
    // read_all stops short of the space given only at the end of the stream (or an error).
    if (!ok || used < out.size())
      break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
}

}  // namespace

void handle_uri_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* webview = view ? GtkPlatformWebView::from_view(view) : nullptr;
  if (!webview || !webview->alive()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no web view");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  r.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<decltype(r.headers)*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    read_body(body, r.body);
    g_object_unref(body);
  }
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  webview->platform().heap_trimmer().note_activity();
  webview->delegate().on_scheme_request(
      scheme ? scheme : "", std::move(r),
      std::make_unique<GtkSchemeResponder>(webview->platform().queue(), webview->liveness(),
                                           request));
}

// ---- Start-up trace ----------------------------------------------------------------------------

namespace {

void trace_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    startup_trace::mark("page committed");
    trace_first_paint(GTK_WIDGET(view), "page drawn");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_trace::mark("page loaded");
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&trace_load), nullptr);
  }
}

// Marks the first page's commit, its first paint after the commit and its load; connected only
// while tracing.
void trace_first_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(trace_load), nullptr);
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

GtkPlatformWebView::GtkPlatformWebView(GtkPlatform& platform, WebKitWebView* view,
                                       PlatformWebViewDelegate& delegate)
    : m_platform(platform), m_id(platform.next_native_id()), m_view(view), m_delegate(delegate) {}

Result<std::unique_ptr<GtkPlatformWebView>> GtkPlatformWebView::create(
    GtkPlatform& platform, GtkPlatformWindow& window, const WebViewOptions& options,
    PlatformWebViewDelegate& delegate) {
  if (!window.open())
    return make_error("the window of the web view is gone");
  WebKitWebContext* context = platform.context_for(options);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : options.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Pages may ask for camera and microphone; each request is put to the user.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Only the page's own scripts stop: markup scripts, event attributes and javascript: URLs. The
  // engine's switch for all JavaScript would also stop the bridge's start-up scripts, the ipc
  // extension and every script the native side evaluates.
  webkit_settings_set_enable_javascript_markup(settings, !options.javascript_disabled);
  if (options.user_agent)
    webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  // A web view that never composites cannot be captured by WebDriver's screenshot in WebKitGTK
  // 2.50 (the request never answers), so a view open to automation keeps the engine's policy.
  if (!options.automation)
    apply_view_settings(settings, platform.software_gl());
  startup_trace::mark("web view settings made");
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings, "website-policies", policies,
                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(policies);
  if (!view)
    return make_error("Couldn't create a WebKit web view");
  g_object_ref_sink(view);
  startup_trace::mark("web view made");

  std::unique_ptr<GtkPlatformWebView> webview(new GtkPlatformWebView(platform, view, delegate));
  GtkPlatformWebView* self = webview.get();
  g_object_set_data(G_OBJECT(view), kWebViewKey, self);
  // First, so that it stands between the engine's own drag handlers and any later ones.
  handle_file_drops(view);
  handle_file_choosers(*self);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), self);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), self);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_extra_button), self);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_extra_button), self);
  // A page's window.close() is left unanswered: only the user closes a window, as browsers do
  // with windows that no script opened. The engine asks by its "close" signal, which nothing
  // here listens to.
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), self);
  self->m_failed_load_page = options.failed_load_page;
  self->watch_failed_loads();
  if (options.background_color) {
    GdkRGBA rgba{options.background_color->red / 255.0, options.background_color->green / 255.0,
                 options.background_color->blue / 255.0, options.background_color->alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
  platform.add(*self);

  // Packed at the end of the content area, so that a menu bar packed at its start sits above.
  gtk_box_pack_end(GTK_BOX(window.content()), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  if (!options.url.empty() && options.url != "about:blank")
    webkit_web_view_load_uri(view, options.url.c_str());
  startup_trace::mark("load requested");
  // The engine is starting its web process now; the window's menu bar and mapping are done
  // while it does.
  window.show_first();
  if (startup_trace::enabled())
    trace_first_page(view);
  return webview;
}

GtkPlatformWebView::~GtkPlatformWebView() {
  m_liveness->end();
  m_platform.remove(*this);
  if (auto* chosen = m_platform.chosen_folders())
    chosen->release(m_view);
  g_object_set_data(G_OBJECT(m_view), kWebViewKey, nullptr);
  g_signal_handlers_disconnect_by_data(m_view, this);
  unwatch_failed_loads();
  // Still in its window: take it out.
  if (gtk_widget_get_parent(GTK_WIDGET(m_view)))
    gtk_widget_destroy(GTK_WIDGET(m_view));
  g_object_unref(m_view);
}

GtkPlatformWebView* GtkPlatformWebView::from_view(WebKitWebView* view) {
  return static_cast<GtkPlatformWebView*>(g_object_get_data(G_OBJECT(view), kWebViewKey));
}

// ---- Calls --------------------------------------------------------------------------------------

std::optional<RectF> GtkPlatformWebView::frame() const {
  if (!alive())
    return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(m_view);
  GtkWidget* content = gtk_widget_get_parent(widget);
  if (!content)
    return std::nullopt;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  if (allocation.width <= 1 && allocation.height <= 1) {
    // Not laid out yet. The content area will be the window's size, and the web view will get
    // what the widgets packed before it (a menu bar) leave of its height, at the bottom.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(gtk_widget_get_toplevel(widget)), &width, &height);
    int above = 0;
    GList* children = gtk_container_get_children(GTK_CONTAINER(content));
    for (GList* child = children; child; child = child->next) {
      auto* sibling = GTK_WIDGET(child->data);
      if (sibling == widget || !gtk_widget_get_visible(sibling))
        continue;
      int natural = 0;
      gtk_widget_get_preferred_height(sibling, nullptr, &natural);
      above += natural;
    }
    g_list_free(children);
    return RectF{{0, 0},
                 {static_cast<double>(width), static_cast<double>(std::max(0, height - above))}};
  }
  // Measured in the content area, whose bottom-left corner is the origin.
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, content, 0, 0, &x, &y);
  const int content_height = gtk_widget_get_allocated_height(content);
  return RectF{
      {static_cast<double>(x), static_cast<double>(content_height - (y + allocation.height))},
      {static_cast<double>(allocation.width), static_cast<double>(allocation.height)}};
}

void GtkPlatformWebView::evaluate_script(const std::string& script) {
  if (!alive())
    return;
  if (!m_held_scripts.hold(script))
    run_script(m_view, script);
}

void GtkPlatformWebView::load_url(const std::string& url) {
  if (alive())
    webkit_web_view_load_uri(m_view, url.c_str());
}

void GtkPlatformWebView::reload() {
  if (alive())
    webkit_web_view_reload(m_view);
}

// ---- Signals ------------------------------------------------------------------------------------

gboolean GtkPlatformWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkPlatformWebView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A drop the page does not take makes the engine load what was dropped, as a browser
      // tab would. In a window whose page is the whole application that loses the page and the
      // user's work, so the page stays, as in a browser's application window.
      if (uri &&
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
          is_drop_navigation(self->m_view, uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // The delegate may destroy this web view while it decides; only `decision` is used after.
      if (uri && self->alive() && !self->m_delegate.on_navigation(uri))
        webkit_policy_decision_ignore(decision);
      else
        webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // The engine would make the window next (`create`); it never gets that far.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      self->new_window_requested(action);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // WebKitGTK turns responses it cannot show into downloads.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      const char* uri = webkit_uri_response_get_uri(
          webkit_response_policy_decision_get_response(response_decision));
      if (self->alive() && self->m_delegate.on_download(uri ? uri : ""))
        webkit_policy_decision_download(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkPlatformWebView::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                         gpointer data) {
  // window.open(): the engine asks for the new view itself, which is never made.
  static_cast<GtkPlatformWebView*>(data)->new_window_requested(action);
  return nullptr;
}

void GtkPlatformWebView::new_window_requested(WebKitNavigationAction* action) {
  if (!alive())
    return;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  // The delegate may destroy this web view while it decides.
  auto liveness = m_liveness;
  if (m_delegate.on_new_window(url) == NewWindowAction::LoadHere && liveness->alive() &&
      !url.empty())
    webkit_web_view_load_uri(m_view, url.c_str());
}

void handle_download(WebKitDownload* download) {
  // Downloads the engine starts by itself (<a download>, a response it was told to save) go to
  // the delegate of the web view they came from; one from no live web view is never saved.
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* webview = view ? GtkPlatformWebView::from_view(view) : nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!webview || !webview->alive() || !webview->delegate().on_download(uri ? uri : ""))
    webkit_download_cancel(download);
}

void GtkPlatformWebView::on_web_process_terminated(WebKitWebView*,
                                                   WebKitWebProcessTerminationReason,
                                                   gpointer data) {
  auto* self = static_cast<GtkPlatformWebView*>(data);
  // The calls of the dead process will never end.
  self->m_media_calls.clear();
  if (self->alive())
    self->m_delegate.on_web_process_terminated();
}

void GtkPlatformWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkPlatformWebView*>(data);
  if (event == WEBKIT_LOAD_FINISHED && self->alive()) {
    // A page's load allocates and frees a good deal here (the window, its menus and views at
    // start-up; requests, answers and scripts for every page): the free pages go back to the
    // system once it has settled, instead of staying resident for the program's life.
    self->m_platform.heap_trimmer().note_activity();
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED || !self->alive())
    return;
  // The previous document's frames are gone, and with them their open media calls; the new
  // document's reports travel behind this signal.
  self->m_media_calls.clear();
  self->failed_load_committed(std::exchange(self->m_failed_load_page_pending, false));
  for (const auto& script : self->m_held_scripts.commit())
    run_script(self->m_view, script);
  // Told here, as the engine reports it, rather than posted: the new document's own messages
  // travel behind this signal and must not overtake the report.
  self->m_delegate.on_page_committed();
}

gboolean GtkPlatformWebView::on_permission_request(WebKitWebView* view,
                                                   WebKitPermissionRequest* request,
                                                   gpointer data) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    return FALSE;
  // The engine does not say which frame asks: the calls the web extension reported as open do,
  // in the order they began. The delegate phrases the prompt, or denies.
  auto* self = static_cast<GtkPlatformWebView*>(data);
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  MediaRequest asked;
  asked.camera = webkit_user_media_permission_is_for_video_device(media);
  asked.microphone = webkit_user_media_permission_is_for_audio_device(media);
  asked.screen = webkit_user_media_permission_is_for_display_device(media);
  for (const auto& [call, uri] : self->m_media_calls)
    asked.frame_urls.push_back(uri);
  // The delegate may destroy this web view while it decides; `view` is the engine's own.
  auto liveness = self->m_liveness;
  auto prompt = liveness->alive() ? self->m_delegate.on_media_request(asked) : std::nullopt;
  if (!prompt || !liveness->alive()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  ask_for_media(view, request, *prompt);
  return TRUE;
}

bool GtkPlatformWebView::on_media_message(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, "media-begin") == 0) {
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) {
      guint64 call = 0;
      const char* uri = nullptr;
      g_variant_get(parameters, "(t&s)", &call, &uri);
      m_media_calls[call] = uri;
    }
    return true;
  }
  if (g_strcmp0(name, "media-end") == 0) {
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
      guint64 call = 0;
      g_variant_get(parameters, "(t)", &call);
      m_media_calls.erase(call);
    }
    return true;
  }
  return false;
}

gboolean GtkPlatformWebView::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                             gpointer data) {
  if (static_cast<GtkPlatformWebView*>(data)->on_media_message(message))
    return TRUE;
  if (g_strcmp0(webkit_user_message_get_name(message), "ipc") != 0)
    return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
    return TRUE;
  const char* text = nullptr;
  const char* frame_url = nullptr;
  g_variant_get(parameters, "(&s&s)", &text, &frame_url);
  auto* self = static_cast<GtkPlatformWebView*>(data);
  if (self->alive())
    self->m_delegate.on_script_message(text, frame_url);
  return TRUE;
}

void GtkPlatformWebView::on_destroy(GtkWidget*, gpointer data) {
  // Its window is being destroyed and takes the native view with it.
  auto* self = static_cast<GtkPlatformWebView*>(data);
  self->m_liveness->end();
  self->m_held_scripts.drop();
}

}  // namespace cadenzo::platform::gtk
