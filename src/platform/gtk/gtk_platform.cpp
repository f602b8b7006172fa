#include "platform/gtk/gtk_platform.hpp"

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define CADENZO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define CADENZO_THREAD_SANITIZER 1
#endif
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <span>
#include <utility>

#include "base/ascii.hpp"
#include "base/embedded_file.hpp"
#include "base/fatal.hpp"
#include "base/startup_trace.hpp"
#include "base/translation.hpp"
#include "config/build_settings.hpp"
#include "platform/gtk/gtk_signals.hpp"
#include "platform/gtk/gtk_webview.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace cadenzo::embedded {
std::span<const EmbeddedFile> window_icon_files();
}  // namespace cadenzo::embedded

namespace cadenzo::platform::gtk {

namespace {

// A wake's idle source is made on the posting thread and run by the loop: GLib's main-context
// lock orders the two, but GLib is not built with ThreadSanitizer, which would take the
// hand-over of the source's data for a race. These tell it what the lock does.
void hand_over(void* data) {
#if defined(CADENZO_THREAD_SANITIZER)
  __tsan_release(data);
#else
  (void)data;
#endif
}
void take_over(void* data) {
#if defined(CADENZO_THREAD_SANITIZER)
  __tsan_acquire(data);
#else
  (void)data;
#endif
}

constexpr const char* kExtensionName = "cadenzo-web-extension.so";
// Set on every web context while its platform lives; WebDriver sessions find web views through it.
constexpr const char* kContextPlatformKey = "cadenzo-platform";

std::filesystem::path program_directory() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
}

// The folder of the web extension, found relative to the program so that an installed tree works
// from any prefix: beside the program in the build tree, lib/cadenzo/web-extensions beside bin/
// in an installed tree (WebKit loads every module of the folder, so that one holds nothing
// else). Without it no page has window.ipc, and the bridge would be left with a transport that a
// page's content security policy can block: a broken installation, refused at start rather than
// discovered by a page.
Result<std::string> find_extension_directory() {
  const auto bin = program_directory();
  if (bin.empty())
    return make_error("cannot find the web extension: the program's own path is unknown");
  const std::filesystem::path candidates[] = {
      bin, bin.parent_path() / "lib" / "cadenzo" / "web-extensions"};
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(dir / kExtensionName, ec))
      return dir.string();
  }
  return make_error(std::string("cannot find the web extension ") + kExtensionName + " in " +
                    candidates[0].string() + " or " + candidates[1].string());
}

// The icon window managers show for the program's windows (_NET_WM_ICON); desktops that match a
// window to its desktop entry show the theme's icon instead. Raw pixels compiled in: decoding a
// PNG would bring libpng, gdk-pixbuf's loader and the MIME database into the process for one
// image, about half a MiB.
void set_window_icon() {
  constexpr int kSize = 64;
  const auto& icon = embedded::window_icon_files()[0];
  if (icon.bytes.size() != static_cast<std::size_t>(kSize * kSize * 4))
    return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.bytes.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kSize, kSize, kSize * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

// The message catalogs in share/locale beside bin/, like the web extension: the program speaks the
// user's language from the build tree and from any prefix, never from another installation's
// catalogs. GTK has set up the locale from the environment by now.
void bind_catalogs() {
  if (const auto bin = program_directory(); !bin.empty())
    translation::bind_catalogs(build_settings::kTextDomain,
                               (bin.parent_path() / "share" / "locale").string());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  handle_download(download);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer context) {
  auto* platform =
      static_cast<GtkPlatform*>(g_object_get_data(G_OBJECT(context), kContextPlatformKey));
  return platform ? platform->automation_webview() : nullptr;
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "cadenzo");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The context lives as long as the process, so it can stand in for the platform here.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), context);
}

}  // namespace

// ---- Loop ---------------------------------------------------------------------------------------

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(
    int& argc, char**& argv, std::unique_ptr<ApplicationInstance> instance, bool sandbox,
    bool sandbox_required) {
  // From here on a quit request by signal waits for the loop instead of ending the process with
  // the signal's status, at whatever point of start-up it comes.
  TerminationSignals::install();
  prepare_engine_environment();
  if (!gtk_init_check(&argc, &argv))
    return make_error("cannot open a display (is DISPLAY set? without one, run under xvfb-run)");
  startup_trace::mark("gtk initialised");
  // Started here, so that it has run its course while the platform and the app are made; the
  // first web context waits for it. Started before GTK's, bwrap making its namespaces beside it
  // slowed GTK's start by as long as bwrap ran.
  auto probe = sandbox || sandbox_required ? std::make_unique<SandboxProbe>() : nullptr;
  auto extension_directory = find_extension_directory();
  if (!extension_directory)
    return extension_directory.take_error();
  std::unique_ptr<GtkPlatform> platform(new GtkPlatform());
  platform->m_extension_directory = std::move(extension_directory).value();
  platform->m_sandbox = std::move(probe);
  platform->m_sandbox_required = sandbox_required;
  if (instance) {
    // WM_CLASS is (program name, program class); both are the id the desktop entry names.
    gdk_set_program_class(instance->id().c_str());
    GtkPlatform* self = platform.get();
    instance->on_activate = [self] { self->activated_again(); };
    instance->on_open = [self](const std::vector<std::string>& urls) {
      self->post([self, urls] {
        if (self->m_delegate)
          self->m_delegate->on_open_urls(urls);
      });
    };
    platform->m_instance = std::move(instance);
  }
  set_window_icon();
  bind_catalogs();
  platform->m_keys = std::make_unique<KeyRouter>();
  // Asked now, while GTK and the app start up, so that the answer is there for the first web view.
  platform->m_software_gl = std::make_unique<SoftwareGlProbe>();
  // Each wake schedules one drain on the GTK main loop. The idle source keeps the queue alive,
  // never the platform: a queue that outlived it is closed and drains nothing.
  platform->m_queue = TaskQueue::create([](const std::shared_ptr<TaskQueue>& queue) {
    auto* held = new std::shared_ptr<TaskQueue>(queue);
    hand_over(held);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          take_over(data);
          (*static_cast<std::shared_ptr<TaskQueue>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        held,
        [](gpointer data) {
          take_over(data);
          delete static_cast<std::shared_ptr<TaskQueue>*>(data);
        });
  });
  report_batches(*platform->m_queue, platform->m_delegate);
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(on_theme_setting), platform.get());
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting),
                   platform.get());
  startup_trace::mark("platform made");
  return platform;
}

GtkPlatform::~GtkPlatform() {
  m_liveness->end();
  m_queue->close();
  if (m_instance) {
    m_instance->on_activate = nullptr;
    m_instance->on_open = nullptr;
  }
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  // Web contexts stay for the rest of the process, like WebKit's default one; they only stop
  // pointing at this platform.
  for (auto& [key, context] : m_contexts)
    g_object_set_data(G_OBJECT(context.context), kContextPlatformKey, nullptr);
}

std::unique_ptr<PlatformMenuBar> GtkPlatform::create_menu_bar(PlatformWindow& window,
                                                              MenuDelegate& delegate) {
  return std::make_unique<GtkPlatformMenuBar>(*this, static_cast<GtkPlatformWindow&>(window),
                                              delegate);
}

std::unique_ptr<PlatformContextMenu> GtkPlatform::create_context_menu(MenuDelegate& delegate) {
  return std::make_unique<GtkPlatformContextMenu>(*this, delegate);
}

int GtkPlatform::run() {
  m_queue->bind_main_thread();
  guint launch = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkPlatform*>(data);
        if (self->m_delegate && !self->m_quit)
          self->m_delegate->on_launch_finished();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  if (!m_quit) {
    // While the loop runs, the session's end and a terminal's interrupt reach the delegate as
    // the system's quit request, from the loop, so that the application ends through its exit
    // event like any other quit.
    TerminationSignals signals([this] {
      if (m_delegate && !m_quit)
        m_delegate->on_terminate_requested();
    });
    m_running = true;
    gtk_main();
    m_running = false;
  } else {
    g_source_remove(launch);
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

bool GtkPlatform::is_main_thread() const {
  return m_queue->is_main_thread();
}

// ---- Screens and appearance ---------------------------------------------------------------------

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
    screen.name = model ? model : "";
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

std::optional<PointF> GtkPlatform::cursor_position() const {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer)
    return std::nullopt;
  // In GDK's desktop coordinates: logical pixels from the desktop's top-left corner.
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  const GdkRectangle p = primary_geometry();
  return PointF{x - p.x, (p.y + p.height) - y};
}

Theme GtkPlatform::system_theme() const {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme_name, nullptr);
  const std::string name = ascii_lowercase(theme_name ? theme_name : "");
  g_free(theme_name);
  const bool dark_name = name.find("dark") != std::string::npos;
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

void GtkPlatform::activated_again() {
  // Like a Dock click on macOS: the answer is whether windows were showing (minimised ones do
  // not count), and the system's own handling brings the application's windows forward.
  bool visible = false;
  for (auto* window : m_windows) {
    if (!window->open() || !gtk_widget_get_visible(window->widget()))
      continue;
    GdkWindow* gdk_window = gtk_widget_get_window(window->widget());
    if (!gdk_window || !(gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED))
      visible = true;
  }
  for (auto* window : m_windows)
    if (window->open() && gtk_widget_get_visible(window->widget()))
      gtk_window_present(GTK_WINDOW(window->widget()));
  post([this, visible] {
    if (m_delegate)
      m_delegate->on_reopen(visible);
  });
}

void GtkPlatform::on_theme_setting(GObject*, GParamSpec*, gpointer self) {
  for (auto* window : static_cast<GtkPlatform*>(self)->m_windows)
    window->report_theme_changed();
}

// ---- Native objects -----------------------------------------------------------------------------

Result<std::unique_ptr<PlatformWindow>> GtkPlatform::create_window(
    const WindowOptions& options, PlatformWindowDelegate& delegate) {
  auto window = GtkPlatformWindow::create(*this, options, delegate);
  if (!window)
    return window.take_error();
  return std::unique_ptr<PlatformWindow>(std::move(window).value());
}

Result<std::unique_ptr<PlatformWebView>> GtkPlatform::create_webview(
    PlatformWindow& window, const WebViewOptions& options, PlatformWebViewDelegate& delegate) {
  auto* gtk_window = dynamic_cast<GtkPlatformWindow*>(&window);
  if (!gtk_window)
    return make_error("the window was not made by this platform");
  auto webview = GtkPlatformWebView::create(*this, *gtk_window, options, delegate);
  if (!webview)
    return webview.take_error();
  return std::unique_ptr<PlatformWebView>(std::move(webview).value());
}

WebKitWebView* GtkPlatform::automation_webview() const {
  for (auto* webview : m_webviews)
    if (webview->alive() && webkit_web_view_is_controlled_by_automation(webview->view()))
      return webview->view();
  return nullptr;
}

bool GtkPlatform::sandbox_usable() {
  if (!m_sandbox) {
    m_sandbox_notice = gtk::sandbox_notice(std::nullopt);
    return false;
  }
  startup_trace::mark("sandbox probe awaited");
  const bool waited = m_sandbox->wait(TerminationSignals::noted_fd());
  startup_trace::mark("sandbox probe answered");
  if (!waited) {
    // Asked to quit while start-up waited for the probe. The loop that would end the
    // application through its exit event is not running, and nothing of the user's exists yet
    // (no page has loaded, no folder has been mirrored): end here, with the status of a quit.
    m_sandbox.reset();  // bwrap goes too
    std::fflush(nullptr);
    ::_exit(0);
  }
  const auto& unavailable = m_sandbox->unavailable();
  if (unavailable && !std::exchange(m_sandbox_decided, true)) {
    const std::string line = sandbox_unavailable_line(*unavailable);
    if (m_sandbox_required)
      exit_fatal(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    m_sandbox_notice = gtk::sandbox_notice(*unavailable);
  }
  return !unavailable;
}

WebKitWebContext* GtkPlatform::context_for(const WebViewOptions& options) {
  const std::string key =
      (options.incognito ? "ephemeral:" : "persistent:") + options.data_directory.value_or("");
  auto found = m_contexts.find(key);
  if (found == m_contexts.end()) {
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
    // Before the context's first web process starts; the engine refuses the change later.
    if (sandbox_usable()) {
      webkit_web_context_set_sandbox_enabled(context, TRUE);
      if (!m_chosen_folders)
        m_chosen_folders = ChosenFolders::create(std::filesystem::path(g_get_user_state_dir()) /
                                                 options.application_id / "chosen-folders");
      if (m_chosen_folders)
        webkit_web_context_add_path_to_sandbox(context, m_chosen_folders->path().c_str(), TRUE);
    }
    webkit_web_context_set_cache_model(context, m_cache_model);
    webkit_web_context_set_web_extensions_directory(context, m_extension_directory.c_str());
    g_object_set_data(G_OBJECT(context), kContextPlatformKey, this);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    // WebKit allows automation on one context only: the first that asks for it.
    if (options.automation)
      webkit_web_context_set_automation_allowed(context, TRUE);
    found = m_contexts.emplace(key, Context{context, {}}).first;
    startup_trace::mark("web context made");
  }
  Context& entry = found->second;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(entry.context);
  for (const auto& scheme : options.schemes) {
    if (!entry.schemes.insert(scheme).second)
      continue;
    // Every web view of the context may ask; the handler finds the web view from the request.
    webkit_web_context_register_uri_scheme(entry.context, scheme.c_str(), handle_uri_scheme_request,
                                           nullptr, nullptr);
    // Secure, so that https pages may reach it; never local, which would lock them out.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  }
  return entry.context;
}

}  // namespace cadenzo::platform::gtk
