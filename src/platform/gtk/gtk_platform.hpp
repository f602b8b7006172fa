#pragma once

// The Linux platform layer: GTK3 windows and WebKitGTK 4.1 web views on the GTK main loop. This
// file is the loop, screens and the shared web contexts; gtk_window.hpp and gtk_webview.hpp are
// the native objects.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/build_settings.hpp"
#include "platform/gtk/gtk_application.hpp"
#include "platform/gtk/gtk_chosen_folders.hpp"
#include "platform/gtk/gtk_engine_settings.hpp"
#include "platform/gtk/gtk_keys.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/gtk/gtk_sandbox.hpp"
#include "platform/platform.hpp"

namespace cadenzo::platform::gtk {

class GtkPlatformWindow;
class GtkPlatformWebView;

// What GTK 3 on X11 cannot do; a record that asks for one of these gets a warning and a window
// without it.
inline constexpr Option kUnsupportedOptions[] = {
    // The window manager decides which buttons a title bar shows; only a window that cannot be
    // resized loses its maximise button.
    Option::WindowMinimizable,
    Option::WindowMaximizable,
    // Shadows are the window manager's or the compositor's.
    Option::WindowShadow,
    // Not implemented: it needs an RGBA visual and a compositing window manager.
    Option::WindowTransparent,
    // X11 cannot keep a window out of screen captures.
    Option::WindowContentProtected,
    // GTK 3 themes are per process, not per window: every window follows the system's.
    Option::WindowTheme,
    // Not implemented: the web view covers the whole content area.
    Option::WindowBackgroundColor,
    // No window tabbing on Linux desktops.
    Option::WindowTabbingIdentifier,
    // Not implemented: file drops always reach the page as HTML drag and drop.
    Option::WebViewDragDrop,
};

class GtkPlatform final : public Platform {
 public:
  // Fails when GTK cannot open a display or the web extension cannot be found. The calling
  // thread becomes the main thread. With an `instance` (claimed before, and not remote), later
  // launches reach this platform as reopens and URLs to open, and windows carry the instance's
  // id as their class. With `sandbox`, web content runs in the engine's sandbox where it can be
  // set up; where it cannot, the first web context says why on standard error, and with
  // `sandbox_required` that line is a fatal start-up error instead.
  static Result<std::unique_ptr<GtkPlatform>> create(
      int& argc, char**& argv, std::unique_ptr<ApplicationInstance> instance = nullptr,
      bool sandbox = build_settings::kSandbox || build_settings::kRequireSandbox,
      bool sandbox_required = build_settings::kRequireSandbox);
  ~GtkPlatform() override;

  void set_delegate(PlatformDelegate* delegate) override { m_delegate = delegate; }
  int run() override;
  void quit(int code) override;
  bool is_main_thread() const override;
  const std::shared_ptr<TaskQueue>& queue() const override { return m_queue; }
  std::vector<Screen> screens() const override;
  std::optional<PointF> cursor_position() const override;
  Result<std::unique_ptr<PlatformWindow>> create_window(const WindowOptions& options,
                                                        PlatformWindowDelegate& delegate) override;
  Result<std::unique_ptr<PlatformWebView>> create_webview(
      PlatformWindow& window, const WebViewOptions& options,
      PlatformWebViewDelegate& delegate) override;
  std::span<const Option> unsupported_options() const override { return kUnsupportedOptions; }
  std::optional<std::string> standard_directory(StandardDirectory directory,
                                                const DirectoryEnvironment& env) const override {
    return linux_directory(directory, env);
  }
  // The menu objects (gtk_menu.hpp).
  std::unique_ptr<PlatformMenuBar> create_menu_bar(PlatformWindow& window,
                                                   MenuDelegate& delegate) override;
  std::unique_ptr<PlatformContextMenu> create_context_menu(MenuDelegate& delegate) override;

  // ---- For the layer's own objects (main thread) ----
  // A fresh id for a window or web view of this platform (types.hpp).
  std::uint64_t next_native_id() { return m_next_native_id++; }
  // The primary monitor in GDK's desktop coordinates (top-left origin).
  GdkRectangle primary_geometry() const;
  Theme system_theme() const;
  // The shared web context for these options' data store, with their schemes registered.
  WebKitWebContext* context_for(const WebViewOptions& options);
  PlatformDelegate* delegate() const { return m_delegate; }
  // The windows whose objects live, open or not.
  const std::set<GtkPlatformWindow*>& windows() const { return m_windows; }
  void add(GtkPlatformWindow& window) { m_windows.insert(&window); }
  void remove(GtkPlatformWindow& window) { m_windows.erase(&window); }
  void add(GtkPlatformWebView& webview) { m_webviews.insert(&webview); }
  void remove(GtkPlatformWebView& webview) { m_webviews.erase(&webview); }
  SoftwareGlProbe& software_gl() { return *m_software_gl; }
  // The engine's cache model for web contexts made from now on; kCacheModel unless a benchmark
  // tries another.
  void set_cache_model(WebKitCacheModel model) { m_cache_model = model; }
  HeapTrimmer& heap_trimmer() { return m_heap_trimmer; }
  // The key events handed to web views (gtk_keys.hpp).
  KeyRouter& keys() { return *m_keys; }

  // Where the next file chooser opens: the folder of the last one answered with files.
  const std::string& chooser_folder() const { return m_chooser_folder; }
  void set_chooser_folder(std::string folder) { m_chooser_folder = std::move(folder); }
  // Where folders chosen for folder inputs are shown to sandboxed web content; null when web
  // content is not sandboxed (the engine then lists the user's folder itself).
  ChosenFolders* chosen_folders() const { return m_chosen_folders.get(); }
  // What the About panel tells the user when web content runs without the sandbox; null while
  // it runs in one, or before the first web context.
  const std::optional<std::string>& sandbox_notice() const { return m_sandbox_notice; }
  // The web view a WebDriver session drives.
  WebKitWebView* automation_webview() const;

 private:
  // Any thread. The layer's own work for the loop, bound to this platform: it runs while the
  // platform lives and is dropped otherwise, so it may reach the platform through `this`.
  bool post(TaskQueue::Task task) { return m_queue->post_while_alive(m_liveness, std::move(task)); }

  GtkPlatform() = default;
  static void on_theme_setting(GObject* settings, GParamSpec* property, gpointer self);
  // A later launch of the program asked this instance to present itself.
  void activated_again();
  // Whether web contexts can be sandboxed; the first call reports a sandbox that cannot be.
  bool sandbox_usable();

  PlatformDelegate* m_delegate = nullptr;
  std::uint64_t m_next_native_id = 1;
  std::shared_ptr<TaskQueue> m_queue;
  // Ended first when the platform goes: work bound to it that is still queued finds it gone.
  const std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
  int m_exit_code = 0;
  bool m_running = false;
  bool m_quit = false;
  std::set<GtkPlatformWindow*> m_windows;
  std::set<GtkPlatformWebView*> m_webviews;
  struct Context {
    WebKitWebContext* context = nullptr;
    std::set<std::string> schemes;
  };
  // One web context per data store (data directory, or ephemeral), created on first use.
  std::map<std::string, Context> m_contexts;
  std::string m_extension_directory;
  std::string m_chooser_folder;
  std::unique_ptr<ApplicationInstance> m_instance;
  std::unique_ptr<SoftwareGlProbe> m_software_gl;
  std::unique_ptr<SandboxProbe> m_sandbox;  // none when web content is not to be sandboxed
  std::unique_ptr<ChosenFolders> m_chosen_folders;
  bool m_sandbox_required = false;
  bool m_sandbox_decided = false;
  std::optional<std::string> m_sandbox_notice;
  WebKitCacheModel m_cache_model = kCacheModel;
  HeapTrimmer m_heap_trimmer;
  std::unique_ptr<KeyRouter> m_keys;
};

}  // namespace cadenzo::platform::gtk
