// The platform contract on the GTK + WebKitGTK layer, under a private Xvfb, with a data folder
// of its own. Its harness acts as the user through GDK and as the page through JavaScript run in
// the real engine.

#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "contract_tests.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "support/xvfb.hpp"

namespace cadenzo::platform::contract {

class GtkLayer {
 public:
  GtkLayer() {
    int argc = 1;
    char name[] = "gtk_contract_tests";
    char* args[] = {name, nullptr};
    char** argv = args;
    auto platform = gtk::GtkPlatform::create(argc, argv);
    if (!platform) {
      ADD_FAILURE() << platform.error().message;
      return;
    }
    m_platform = std::move(platform).value();
  }

  Platform& platform() { return *m_platform; }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(1ms);
    return done();
  }

  // The window manager's close request, as GDK delivers it.
  void request_close(PlatformWindow& window) {
    GdkWindow* native = gtk_widget_get_window(widget(window));
    ASSERT_TRUE(native);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(native));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
  }

  void resize(PlatformWindow& window, SizeF content_size) {
    gtk_window_resize(GTK_WINDOW(widget(window)), static_cast<int>(content_size.width),
                      static_cast<int>(content_size.height));
  }

  // Warps the pointer through GDK, which measures from the desktop's top-left corner.
  void move_pointer(PointF global) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary)
      primary = gdk_display_get_monitor(display, 0);
    GdkRectangle p;
    gdk_monitor_get_geometry(primary, &p);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display),
                    p.x + static_cast<int>(global.x), p.y + p.height - static_cast<int>(global.y));
    gdk_display_flush(display);
  }

  void fetch(PlatformWebView& webview, SchemeRequest request) {
    nlohmann::json init = {{"method", request.method}, {"headers", nlohmann::json::object()}};
    for (const auto& [name, value] : request.headers)
      init["headers"][name] = value;
    if (!request.body.empty())
      init["body"] = std::string(request.body.begin(), request.body.end());
    webview.evaluate_script("fetch(" + nlohmann::json(request.url).dump() + ", " + init.dump() +
                            ").then(r => r.text().then(t => window.ipc.postMessage("
                            "'fetched ' + r.status + ' ' + t)),"
                            " e => window.ipc.postMessage('failed ' + e))");
  }

 private:
  static GtkWidget* widget(PlatformWindow& window) {
    return dynamic_cast<gtk::GtkPlatformWindow&>(window).widget();
  }

  std::unique_ptr<gtk::GtkPlatform> m_platform;
};

namespace {

// HOME and the XDG folders of this process point into a folder of its own, so that test
// processes running side by side share no engine data.
class PrivateFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/cadenzo-contract-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    m_root = pattern;
    ::setenv("HOME", m_root.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      ::setenv(name, (m_root / name).c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

 private:
  std::filesystem::path m_root;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, PlatformContract, GtkLayer);

}  // namespace cadenzo::platform::contract

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new cadenzo::platform::contract::PrivateFolders);
  ::testing::AddGlobalTestEnvironment(new cadenzo::testing::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
