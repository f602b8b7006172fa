#include "platform/gtk/gtk_platform.hpp"

#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>

namespace cadenzo::platform::gtk {

struct GtkPlatform::Window {
  WindowId id = 0;
  GtkWidget* widget = nullptr;
  WindowOptions options;
  std::vector<WebViewId> webviews;
  bool destroyed = false;
  std::optional<GdkRectangle> last_configure;
};

struct GtkPlatform::WebView {
  WebViewId id = 0;
  WindowId window = 0;
  WebKitWebView* view = nullptr;
  WebViewDelegate* delegate = nullptr;
  bool committed = false;
  std::vector<std::string> held_scripts;
};

namespace {

constexpr const char* kWebViewIdKey = "cadenzo-webview-id";
constexpr const char* kExtensionName = "cadenzo-web-extension.so";

GtkPlatform* g_platform = nullptr;  // signal handlers of process-wide objects need it

// ---- Scheme requests --------------------------------------------------------------------------

class GtkSchemeResponder final : public SchemeResponder {
 public:
  GtkSchemeResponder(std::shared_ptr<TaskQueue> queue, WebKitURISchemeRequest* request,
                     WebViewId webview)
      : m_queue(std::move(queue)),
        m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        m_webview(webview) {}

  ~GtkSchemeResponder() override {
    // Never answered: the request stays pending until its web view goes away.
    if (m_request)
      g_object_unref(m_request);
  }

  void respond(SchemeResponse response) override {
    WebKitURISchemeRequest* request;
    {
      std::lock_guard lock(m_mutex);
      request = m_request;
      m_request = nullptr;
    }
    if (!request)
      return;
    auto webview = m_webview;
    // WebKit objects other than ref/unref belong to the main thread: finish there, at once when
    // the answer is given there (a synchronous command), else by posting.
    if (g_platform && g_platform->is_main_thread())
      return finish(request, webview, std::move(response));
    bool posted = m_queue->post([request, webview, response = std::move(response)]() mutable {
      finish(request, webview, std::move(response));
    });
    if (!posted)
      g_object_unref(request);
  }

 private:
  static void finish(WebKitURISchemeRequest* request, WebViewId webview, SchemeResponse response) {
    if (g_platform && g_platform->find_webview(webview)) {
      auto* bytes = g_bytes_new(response.body.data(), response.body.size());
      auto* stream = g_memory_input_stream_new_from_bytes(bytes);
      auto* answer =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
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
    g_object_unref(request);
  }

  std::shared_ptr<TaskQueue> m_queue;
  std::mutex m_mutex;
  WebKitURISchemeRequest* m_request;
  WebViewId m_webview;
};

void on_uri_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  if (!g_platform)
    return;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* webview = view ? g_platform->find_webview(view) : nullptr;
  if (!webview || !webview->delegate) {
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
    std::uint8_t buffer[16384];
    gsize read = 0;
    while (g_input_stream_read_all(body, buffer, sizeof buffer, &read, nullptr, nullptr) &&
           read > 0) {
      r.body.insert(r.body.end(), buffer, buffer + read);
      if (read < sizeof buffer)
        break;
    }
    g_object_unref(body);
  }
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  webview->delegate->on_scheme_request(
      webview->id, scheme ? scheme : "", std::move(r),
      std::make_unique<GtkSchemeResponder>(g_platform->queue(), request, webview->id));
}

// ---- Window signals ---------------------------------------------------------------------------

WindowId window_id_of(gpointer data) {
  return static_cast<WindowId>(GPOINTER_TO_SIZE(data));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // The window manager's close request is only a request: the application decides, and the
  // window goes when it is destroyed.
  if (g_platform)
    g_platform->report(window_id_of(data), WindowEventKind::CloseRequested);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  if (!g_platform)
    return;
  WindowId id = window_id_of(data);
  g_platform->forget_window(id);
  g_platform->queue()->post([id] {
    if (g_platform && g_platform->delegate())
      g_platform->delegate()->on_window_event(id, WindowEventKind::Destroyed);
  });
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  if (!g_platform)
    return FALSE;
  WindowId id = window_id_of(data);
  auto* window = g_platform->find_window(id);
  if (!window)
    return FALSE;
  GdkRectangle now{event->x, event->y, event->width, event->height};
  auto before = window->last_configure;
  window->last_configure = now;
  if (!before || before->width != now.width || before->height != now.height)
    g_platform->report(id, WindowEventKind::Resized);
  else if (before->x != now.x || before->y != now.y)
    g_platform->report(id, WindowEventKind::Moved);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (g_platform)
    g_platform->report(window_id_of(data), WindowEventKind::FocusGained);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (g_platform)
    g_platform->report(window_id_of(data), WindowEventKind::FocusLost);
  return FALSE;
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  if (g_platform)
    g_platform->report(window_id_of(data), WindowEventKind::BackingPropertiesChanged);
}

void on_theme_setting(GObject*, GParamSpec*, gpointer) {
  if (g_platform)
    g_platform->system_theme_changed();
}

// ---- Web view signals -------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      auto* webview = g_platform ? g_platform->find_webview(view) : nullptr;
      if (webview && webview->delegate && uri &&
          !webview->delegate->on_navigation(webview->id, uri)) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No new windows: window.open and target=_blank open nothing, the page stays.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // WebKitGTK turns responses it cannot show into downloads; nothing is ever saved here.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        webkit_policy_decision_ignore(decision);
      else
        webkit_policy_decision_use(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  auto* webview = g_platform ? g_platform->find_webview(view) : nullptr;
  if (webview && webview->delegate)
    webview->delegate->on_web_process_terminated(webview->id);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED || !g_platform)
    return;
  if (auto* webview = g_platform->find_webview(view)) {
    webview->committed = true;
    g_platform->flush_held_scripts(*webview);
  }
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "ipc") != 0)
    return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
    return TRUE;
  const char* text = nullptr;
  const char* frame_url = nullptr;
  g_variant_get(parameters, "(&s&s)", &text, &frame_url);
  auto* webview = g_platform ? g_platform->find_webview(view) : nullptr;
  if (webview && webview->delegate)
    webview->delegate->on_script_message(webview->id, text, frame_url);
  return TRUE;
}

std::string origin_of(const char* uri) {
  if (!uri)
    return "this page";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed || !g_uri_get_host(parsed)) {
    if (parsed)
      g_uri_unref(parsed);
    return uri;
  }
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed);
  if (g_uri_get_port(parsed) > 0)
    origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

constexpr const char* kPendingRequestKey = "cadenzo-permission-request";

// The dialog owns the pending request; whichever way the dialog goes (an answer, its window
// closing, its parent going away), an unanswered request is denied.
void deny_pending(gpointer data) {
  auto* request = WEBKIT_PERMISSION_REQUEST(data);
  webkit_permission_request_deny(request);
  g_object_unref(request);
}

void on_permission_response(GtkDialog* dialog, gint response, gpointer) {
  auto* request =
      WEBKIT_PERMISSION_REQUEST(g_object_steal_data(G_OBJECT(dialog), kPendingRequestKey));
  if (request) {
    if (response == GTK_RESPONSE_ACCEPT)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    g_object_unref(request);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
    return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const bool audio = webkit_user_media_permission_is_for_audio_device(media);
  const bool video = webkit_user_media_permission_is_for_video_device(media);
  const char* what = audio && video ? "camera and microphone" : video ? "camera" : "microphone";
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s wants to use your %s.",
      origin_of(webkit_web_view_get_uri(view)).c_str(), what);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Closing the dialog in any other way answers "deny".
  g_object_set_data_full(G_OBJECT(dialog), kPendingRequestKey, g_object_ref(request), deny_pending);
  g_signal_connect(dialog, "response", G_CALLBACK(on_permission_response), nullptr);
  gtk_widget_show(dialog);
  return TRUE;
}

// Back and forward mouse buttons (X11 buttons 8 and 9) become the synthetic DOM events pages
// get on macOS (button 3 and 4), followed by the history move unless the page cancels the
// mouseup.
gboolean on_extra_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != 8 && event->button != 9)
    return FALSE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
    return TRUE;
  const bool down = event->type == GDK_BUTTON_PRESS;
  const int dom_button = event->button == 8 ? 3 : 4;
  int buttons = 0;
  if (event->state & GDK_BUTTON1_MASK)
    buttons |= 1;
  if (event->state & GDK_BUTTON3_MASK)
    buttons |= 2;
  if (event->state & GDK_BUTTON2_MASK)
    buttons |= 4;
  if (down)
    buttons |= dom_button == 3 ? 8 : 16;
  auto flag = [&](GdkModifierType mask) { return (event->state & mask) ? "true" : "false"; };
  char script[1024];
  std::snprintf(
      script, sizeof script,
      "(() => { const x = %d, y = %d;"
      " const target = document.elementFromPoint(x, y) || document.body || "
      "document.documentElement;"
      " if (!target) return;"
      " const proceed = target.dispatchEvent(new MouseEvent('%s', { button: %d, buttons: %d,"
      " detail: 1, clientX: x, clientY: y, screenX: window.screenX + x, screenY: window.screenY + "
      "y,"
      " bubbles: true, cancelable: true, composed: true, view: window, ctrlKey: %s, metaKey: %s,"
      " shiftKey: %s, altKey: %s }));"
      " %s })();",
      static_cast<int>(event->x), static_cast<int>(event->y), down ? "mousedown" : "mouseup",
      dom_button, buttons, flag(GDK_CONTROL_MASK), flag(GDK_SUPER_MASK), flag(GDK_SHIFT_MASK),
      flag(GDK_MOD1_MASK),
      down
          ? ""
          : (dom_button == 3 ? "if (proceed) history.back();" : "if (proceed) history.forward();"));
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script, -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return TRUE;
}

void on_webview_close(WebKitWebView* view, gpointer) {
  auto* webview = g_platform ? g_platform->find_webview(view) : nullptr;
  if (webview)
    g_platform->report(webview->window, WindowEventKind::CloseRequested);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) {
  return g_platform ? g_platform->automation_webview() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "cadenzo");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

std::string find_extension_directory() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  std::filesystem::path exe(std::string(buffer, static_cast<std::size_t>(n)));
  // Beside the program in the build tree; lib/cadenzo beside bin/ in an installed tree.
  for (auto dir : {exe.parent_path(), exe.parent_path().parent_path() / "lib" / "cadenzo"}) {
    std::error_code ec;
    if (std::filesystem::exists(dir / kExtensionName, ec))
      return dir.string();
  }
  return {};
}

}  // namespace

// ---- TaskQueue --------------------------------------------------------------------------------

bool TaskQueue::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_closed)
      return false;
    m_tasks.push_back(std::move(task));
    schedule = !m_scheduled;
    m_scheduled = true;
  }
  if (schedule) {
    auto* keep = new std::shared_ptr<TaskQueue>(m_self.lock());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<TaskQueue>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
  }
  return true;
}

void TaskQueue::drain() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(m_mutex);
    tasks.swap(m_tasks);
    m_scheduled = false;
  }
  for (auto& task : tasks) {
    {
      std::lock_guard lock(m_mutex);
      if (m_closed)
        return;
    }
    task();
  }
}

void TaskQueue::close() {
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(m_mutex);
  m_closed = true;
  dropped.swap(m_tasks);
}

// ---- GtkPlatform ------------------------------------------------------------------------------

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv))
    return make_error("cannot open a display (is DISPLAY set? without one, run under xvfb-run)");
  std::unique_ptr<GtkPlatform> platform(new GtkPlatform());
  platform->m_main_thread = std::this_thread::get_id();
  platform->m_queue = std::make_shared<TaskQueue>();
  platform->m_queue->m_self = platform->m_queue;
  platform->m_extension_directory = find_extension_directory();
  g_platform = platform.get();
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_setting), nullptr);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), nullptr);
  return platform;
}

GtkPlatform::~GtkPlatform() {
  m_queue->close();
  g_platform = nullptr;
}

int GtkPlatform::run() {
  m_main_thread = std::this_thread::get_id();
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkPlatform*>(data);
        if (self->m_delegate && !self->m_quit)
          self->m_delegate->on_launch_finished();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  if (!m_quit) {
    m_running = true;
    gtk_main();
    m_running = false;
  }
  m_queue->close();
  return m_exit_code;
}

void GtkPlatform::quit(int code) {
  if (m_quit)
    return;
  m_quit = true;
  m_exit_code = code;
  m_queue->close();
  if (m_running)
    gtk_main_quit();
}

bool GtkPlatform::post(std::function<void()> task) {
  return m_queue->post(std::move(task));
}

bool GtkPlatform::is_main_thread() const {
  return std::this_thread::get_id() == m_main_thread;
}

GdkRectangle GtkPlatform::primary_geometry() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor)
    monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle geometry{0, 0, 0, 0};
  if (monitor)
    gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

std::vector<Screen> GtkPlatform::screens() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const GdkRectangle p = primary_geometry();
  // GTK measures from the top-left of the whole desktop; convert to the primary screen's
  // bottom-left corner.
  auto convert = [&](const GdkRectangle& r) {
    return RectF{
        {static_cast<double>(r.x - p.x), static_cast<double>((p.y + p.height) - (r.y + r.height))},
        {static_cast<double>(r.width), static_cast<double>(r.height)}};
  };
  std::vector<Screen> screens;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    Screen screen;
    const char* model = gdk_monitor_get_model(monitor);
    screen.name = model ? model : "monitor " + std::to_string(i);
    screen.frame = convert(geometry);
    screen.visible_frame = convert(workarea);
    screen.scale_factor = gdk_monitor_get_scale_factor(monitor);
    if (monitor == primary || (!primary && i == 0))
      screens.insert(screens.begin(), screen);
    else
      screens.push_back(screen);
  }
  return screens;
}

Theme GtkPlatform::system_theme() const {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme_name, nullptr);
  std::string name = theme_name ? theme_name : "";
  g_free(theme_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool dark_name = name.find("dark") != std::string::npos;
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

void GtkPlatform::system_theme_changed() {
  for (const auto& [id, window] : m_windows)
    if (!window->options.theme)
      report(id, WindowEventKind::ThemeChanged);
}

GtkPlatform::Window* GtkPlatform::find_window(WindowId id) {
  auto it = m_windows.find(id);
  return it == m_windows.end() || it->second->destroyed ? nullptr : it->second.get();
}

GtkPlatform::WebView* GtkPlatform::find_webview(WebViewId id) {
  auto it = m_webviews.find(id);
  return it == m_webviews.end() ? nullptr : it->second.get();
}

GtkPlatform::WebView* GtkPlatform::find_webview(WebKitWebView* view) {
  auto id =
      static_cast<WebViewId>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), kWebViewIdKey)));
  return id ? find_webview(id) : nullptr;
}

void GtkPlatform::report(WindowId window, WindowEventKind kind) {
  if (m_delegate && !m_quit && find_window(window))
    m_delegate->on_window_event(window, kind);
}

Result<WindowId> GtkPlatform::create_window(const WindowOptions& options) {
  auto window = std::make_unique<Window>();
  window->id = m_next_id++;
  window->options = options;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget)
    return make_error("Couldn't create a GTK window");
  window->widget = widget;
  GtkWindow* w = GTK_WINDOW(widget);
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(options.content_size.width),
                              static_cast<int>(options.content_size.height));
  gtk_window_set_resizable(w, options.resizable);
  gtk_window_set_decorated(w, options.decorated);
  gtk_window_set_deletable(w, options.closable);
  gtk_window_set_accept_focus(w, options.focusable);
  gtk_window_set_focus_on_map(w, options.focus && options.focusable);
  gtk_window_set_keep_above(w, options.always_on_top);
  gtk_window_set_keep_below(w, options.always_on_bottom);
  if (options.min_content_size || options.max_content_size) {
    GdkGeometry geometry{};
    int mask = 0;
    if (options.min_content_size) {
      geometry.min_width = static_cast<int>(options.min_content_size->width);
      geometry.min_height = static_cast<int>(options.min_content_size->height);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_content_size) {
      geometry.max_width = static_cast<int>(options.max_content_size->width);
      geometry.max_height = static_cast<int>(options.max_content_size->height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
  }
  if (options.frame_top_left) {
    const GdkRectangle p = primary_geometry();
    gtk_window_move(w, p.x + static_cast<int>(options.frame_top_left->x),
                    p.y + p.height - static_cast<int>(options.frame_top_left->y));
  } else {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gpointer data = GSIZE_TO_POINTER(static_cast<gsize>(window->id));
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), data);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), data);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), data);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), data);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor), data);
  if (options.fullscreen)
    gtk_window_fullscreen(w);
  if (options.maximized)
    gtk_window_maximize(w);
  if (options.visible) {
    if (options.focus)
      gtk_window_present(w);
    else
      gtk_widget_show(widget);
  }
  WindowId id = window->id;
  m_windows.emplace(id, std::move(window));
  return id;
}

void GtkPlatform::forget_window(WindowId id) {
  auto it = m_windows.find(id);
  if (it == m_windows.end())
    return;
  it->second->destroyed = true;
  for (auto webview : it->second->webviews)
    m_webviews.erase(webview);
  m_windows.erase(it);
}

void GtkPlatform::destroy_window(WindowId id) {
  if (auto* window = find_window(id))
    gtk_widget_destroy(window->widget);
}

std::optional<WindowState> GtkPlatform::window_state(WindowId id) const {
  auto it = m_windows.find(id);
  if (it == m_windows.end() || it->second->destroyed)
    return std::nullopt;
  const Window& window = *it->second;
  GtkWindow* w = GTK_WINDOW(window.widget);
  GdkWindow* gdk_window = gtk_widget_get_window(window.widget);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  GdkRectangle frame{x, y, width, height};
  int content_x = x, content_y = y;
  if (gdk_window) {
    gdk_window_get_frame_extents(gdk_window, &frame);
    gdk_window_get_origin(gdk_window, &content_x, &content_y);
  }
  const GdkRectangle p = primary_geometry();
  auto to_bottom_left = [&](int left, int top, int w_, int h_) {
    return RectF{
        {static_cast<double>(left - p.x), static_cast<double>((p.y + p.height) - (top + h_))},
        {static_cast<double>(w_), static_cast<double>(h_)}};
  };
  WindowState state;
  state.frame = to_bottom_left(frame.x, frame.y, frame.width, frame.height);
  state.content_rect = to_bottom_left(content_x, content_y, width, height);
  state.scale_factor = gtk_widget_get_scale_factor(window.widget);
  const char* title = gtk_window_get_title(w);
  state.title = title ? title : "";
  state.theme = window.options.theme.value_or(system_theme());
  GdkWindowState flags = gdk_window ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  state.focused = gtk_window_is_active(w);
  state.decorated = gtk_window_get_decorated(w);
  state.resizable = gtk_window_get_resizable(w);
  state.maximizable = window.options.maximizable && state.resizable;
  state.minimizable = window.options.minimizable;
  state.closable = gtk_window_get_deletable(w);
  state.visible = gtk_widget_get_visible(window.widget);
  state.always_on_top = window.options.always_on_top;
  state.enabled = gtk_widget_get_sensitive(window.widget);
  return state;
}

WebKitWebContext* GtkPlatform::context_for(const WebViewOptions& options) {
  const std::string key =
      (options.incognito ? "ephemeral:" : "persistent:") + options.data_directory.value_or("");
  std::lock_guard lock(m_contexts_mutex);
  if (auto it = m_contexts.find(key); it != m_contexts.end())
    return it->second;

  WebKitWebsiteDataManager* data_manager = nullptr;
  if (options.incognito) {
    data_manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string data_dir = options.data_directory.value_or(
        std::string(g_get_user_data_dir()) + "/" + options.application_id);
    const std::string cache_dir = options.data_directory.value_or(
        std::string(g_get_user_cache_dir()) + "/" + options.application_id);
    data_manager =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    const std::string cookies = data_dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data_manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (!m_extension_directory.empty())
    webkit_web_context_set_web_extensions_directory(context, m_extension_directory.c_str());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& scheme : options.schemes) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_uri_scheme_request, nullptr,
                                           nullptr);
    // Secure, so that https pages may reach it; never local, which would lock them out.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  }
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  m_contexts.emplace(key, context);
  return context;
}

Result<WebViewId> GtkPlatform::create_webview(WindowId window_id, const WebViewOptions& options,
                                              WebViewDelegate* delegate) {
  Window* window = find_window(window_id);
  if (!window)
    return make_error("the window of the web view is gone");
  WebKitWebContext* context = context_for(options);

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
  webkit_settings_set_enable_javascript(settings, !options.javascript_disabled);
  if (options.user_agent)
    webkit_settings_set_user_agent(settings, options.user_agent->c_str());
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

  auto webview = std::make_unique<WebView>();
  webview->id = m_next_id++;
  webview->window = window_id;
  webview->view = view;
  webview->delegate = delegate;
  g_object_set_data(G_OBJECT(view), kWebViewIdKey,
                    GSIZE_TO_POINTER(static_cast<gsize>(webview->id)));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_extra_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_extra_button), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_webview_close), nullptr);
  if (options.background_color) {
    GdkRGBA rgba{options.background_color->red / 255.0, options.background_color->green / 255.0,
                 options.background_color->blue / 255.0, options.background_color->alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }

  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  const WebViewId id = webview->id;
  window->webviews.push_back(id);
  m_webviews.emplace(id, std::move(webview));
  if (!options.url.empty() && options.url != "about:blank")
    webkit_web_view_load_uri(view, options.url.c_str());
  return id;
}

WebKitWebView* GtkPlatform::automation_webview() {
  for (const auto& [id, webview] : m_webviews)
    if (webkit_web_view_is_controlled_by_automation(webview->view))
      return webview->view;
  return nullptr;
}

std::optional<RectF> GtkPlatform::webview_frame(WebViewId id) const {
  auto it = m_webviews.find(id);
  if (it == m_webviews.end())
    return std::nullopt;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(it->second->view), &allocation);
  if (allocation.width <= 1 && allocation.height <= 1) {
    // Not laid out yet: it will fill the window's content area.
    auto window = m_windows.find(it->second->window);
    if (window == m_windows.end())
      return std::nullopt;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window->second->widget), &width, &height);
    return RectF{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
  }
  return RectF{{0, 0},
               {static_cast<double>(allocation.width), static_cast<double>(allocation.height)}};
}

namespace {

// Runs a script in the main frame and ignores its outcome.
void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void GtkPlatform::flush_held_scripts(WebView& webview) {
  auto scripts = std::move(webview.held_scripts);
  webview.held_scripts.clear();
  for (const auto& script : scripts)
    run_script(webview.view, script);
}

void GtkPlatform::evaluate_script(WebViewId id, const std::string& script) {
  auto* webview = find_webview(id);
  if (!webview)
    return;
  if (!webview->committed) {
    webview->held_scripts.push_back(script);
    return;
  }
  run_script(webview->view, script);
}

void GtkPlatform::load_url(WebViewId id, const std::string& url) {
  if (auto* webview = find_webview(id))
    webkit_web_view_load_uri(webview->view, url.c_str());
}

void GtkPlatform::reload(WebViewId id) {
  if (auto* webview = find_webview(id))
    webkit_web_view_reload(webview->view);
}

}  // namespace cadenzo::platform::gtk
