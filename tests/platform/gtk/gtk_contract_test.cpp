// The platform contract on the GTK + WebKitGTK layer, under a private Xvfb (the shared main of
// tests/e2e/support/xvfb_main.cpp), with a data folder of its own. Its harness acts as the user
// through GDK and as the page through JavaScript run in the real engine.

#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <thread>

#include "platform/contract_tests.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_webview.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "shell/page_policy.hpp"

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

  // A click on the entry, as GTK delivers it; the user cannot choose an entry drawn disabled.
  void choose_menu_entry(PlatformWindow& window, const std::string& text) {
    GtkWidget* item = find_menu_item(widget(window), text);
    ASSERT_TRUE(item) << text << " is not shown";
    if (gtk_widget_is_sensitive(item))
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }

  std::optional<ShownMenuEntry> shown_menu_entry(PlatformWindow& window, const std::string& text) {
    GtkWidget* item = find_menu_item(widget(window), text);
    if (!item)
      return std::nullopt;
    return ShownMenuEntry{
        static_cast<bool>(gtk_widget_get_sensitive(item)),
        GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))};
  }

  // A script the layer evaluates counts as the user's gesture, so the engine's pop-up blocker
  // lets window.open() through to the layer.
  void open_window_from_page(PlatformWebView& webview, const std::string& url) {
    webview.evaluate_script("window.open(" + nlohmann::json(url).dump() + ")");
  }

  // Escape in the open context menu: GTK cancels the menu shell.
  void dismiss_popup() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* each = toplevels; each; each = each->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(each->data));
      if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child))
        gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
    }
    g_list_free(toplevels);
  }

 private:
  // The widget of a window on screen, as the user and the window manager see it.
  static GtkWidget* widget(PlatformWindow& window) {
    auto& gtk_window = dynamic_cast<gtk::GtkPlatformWindow&>(window);
    gtk_window.show_first();
    return gtk_window.widget();
  }

  // The visible menu item labelled `text` under `widget`, through the submenus of menu items.
  static GtkWidget* find_menu_item(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_MENU_ITEM(widget)) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      if (gtk_widget_get_visible(widget) && label && text == label)
        return widget;
      GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
      return submenu ? find_menu_item(submenu, text) : nullptr;
    }
    if (!GTK_IS_CONTAINER(widget))
      return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
      found = find_menu_item(static_cast<GtkWidget*>(child->data), text);
    g_list_free(children);
    return found;
  }

  std::unique_ptr<gtk::GtkPlatform> m_platform;
};

// ---- What only the GTK layer has to show ------------------------------------------------------

// A window with one web view of the contract's scheme loading kPageUrl, and the recorders of
// both: where the tests below start. open() asserts, so it is called under
// ASSERT_NO_FATAL_FAILURE.
struct PageInWindow {
  GtkLayer layer;
  Log log{layer.platform()};
  WindowRecorder window_delegate{log};
  WebViewRecorder delegate{log};
  std::unique_ptr<PlatformWindow> window;
  std::unique_ptr<PlatformWebView> webview;

  void open(const std::string& title) {
    WindowOptions window_options;
    window_options.title = title;
    window_options.content_size = {640, 480};
    auto made_window = layer.platform().create_window(window_options, window_delegate);
    ASSERT_TRUE(made_window.ok());
    window = std::move(*made_window);
    WebViewOptions options;
    options.url = kPageUrl;
    options.schemes = {kScheme};
    options.incognito = true;
    options.application_id = "com.cadenzo.contract";
    auto made_webview = layer.platform().create_webview(*window, options, delegate);
    ASSERT_TRUE(made_webview.ok());
    webview = std::move(*made_webview);
  }

  // Answers the request for `url`, once the page has made it, with `html`.
  void serve(const std::string& url, const std::string& html) {
    ASSERT_TRUE(layer.run_until([&] { return delegate.request_for(url) != nullptr; }, kTimeout))
        << url;
    delegate.request_for(url)->responder->respond(text_response(html, "text/html"));
  }
};

// The engine does not say which frame asks for a camera or microphone. The prompt names the
// origin of the frame that asked, as the web extension reports it from the frame itself, so that
// an embedded page of another origin never borrows the top page's name.
TEST(GtkMediaPrompt, NamesTheOriginOfTheFrameThatAsks) {
  PageInWindow page;
  ASSERT_NO_FATAL_FAILURE(page.open("Media"));
  auto& [layer, log, window_delegate, delegate, window, webview] = page;
  // The product's prompt, as the shared web view answers.
  delegate.media_answer = shell::media_prompt;
  // Xvfb has no camera: the engine's stand-in devices let the request reach the prompt.
  WebKitWebView* view = dynamic_cast<gtk::GtkPlatformWebView&>(*webview).view();
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  auto serve = [&](const std::string& url, const std::string& html) { page.serve(url, html); };
  const std::string ask_camera = R"(navigator.mediaDevices.getUserMedia({video: true}).then(
      () => window.ipc.postMessage('camera granted'),
      (e) => window.ipc.postMessage('camera ' + e.name)))";
  serve(kPageUrl, R"(<!doctype html><iframe src="contract://other/frame.html"
                     allow="camera; microphone"></iframe>)");
  serve("contract://other/frame.html", "<!doctype html><script>" + ask_camera + "</script>");

  // The prompt on the screen, its text, and the answer the user gives. The engine starts its
  // stand-in devices first, which takes a while on a busy machine.
  auto answer_prompt = [&](gint response) -> std::string {
    GtkWidget* prompt = nullptr;
    layer.run_until(
        [&] {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
              prompt = GTK_WIDGET(w->data);
          g_list_free(windows);
          return prompt != nullptr;
        },
        3 * kTimeout);
    if (!prompt)
      return "<no prompt>";
    gchar* text = nullptr;
    g_object_get(prompt, "text", &text, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(prompt), response);
    return result;
  };
  EXPECT_EQ(answer_prompt(GTK_RESPONSE_REJECT), "contract://other wants to use your camera.");
  ASSERT_TRUE(layer.run_until([&] { return log.has("message camera NotAllowedError"); }, kTimeout))
      << ::testing::PrintToString(log.entries);

  // The top page asks for itself.
  webview->evaluate_script(
      R"(navigator.mediaDevices.getUserMedia({audio: true}).then(
          () => window.ipc.postMessage('microphone granted'),
          (e) => window.ipc.postMessage('microphone ' + e.name)))");
  EXPECT_EQ(answer_prompt(GTK_RESPONSE_ACCEPT), "contract://page wants to use your microphone.");
  EXPECT_TRUE(layer.run_until([&] { return log.has("message microphone granted"); }, kTimeout))
      << ::testing::PrintToString(log.entries);
}

// The frame URL of a message is the engine's: a frame cannot replace window.ipc, and whatever it
// passes along, its messages carry its own URL, never the top page's.
TEST(GtkScriptMessages, CarryTheFrameUrlTheEngineKnows) {
  PageInWindow page;
  ASSERT_NO_FATAL_FAILURE(page.open("Frames"));
  auto& [layer, log, window_delegate, delegate, window, webview] = page;
  auto serve = [&](const std::string& url, const std::string& html) { page.serve(url, html); };
  const std::string frame_url = "contract://other/frame.html";
  serve(kPageUrl, R"(<!doctype html><iframe src="contract://other/frame.html"></iframe>
      <script>window.ipc.postMessage('page');</script>)");
  serve(frame_url, R"(<!doctype html><script>
      const real = window.ipc;
      try { Object.defineProperty(window, 'ipc', {value: {postMessage() {}}}); } catch (e) {}
      try { window.ipc.postMessage = () => {}; } catch (e) {}
      try { window.ipc = {postMessage() {}}; } catch (e) {}
      window.ipc.postMessage('frame ' + (window.ipc === real));
      window.ipc.postMessage('claim', 'contract://page/index.html');
      history.replaceState(null, '', '/moved.html');
      window.ipc.postMessage('moved');
    </script>)");
  ASSERT_TRUE(layer.run_until([&] { return delegate.messages.size() >= 4; }, kTimeout))
      << ::testing::PrintToString(log.entries);
  std::map<std::string, std::string> urls;
  for (const auto& message : delegate.messages)
    urls[message.text] = message.frame_url;
  EXPECT_EQ(urls, (std::map<std::string, std::string>{{"page", kPageUrl},
                                                      {"frame true", frame_url},
                                                      {"claim", frame_url},
                                                      {"moved", "contract://other/moved.html"}}));
}

// The mouse's back and forward buttons go to the delegate and never to the engine. The product's
// answer (shell/page_policy.cpp) hands them to the page as a page on macOS gets them, and moves
// the history on a release the page does not cancel.
TEST(GtkHistoryButtons, ReachThePageAndMoveTheHistoryUnlessThePageCancels) {
  PageInWindow page;
  ASSERT_NO_FATAL_FAILURE(page.open("History buttons"));
  auto& [layer, log, window_delegate, delegate, window, webview] = page;
  PlatformWebView& native = *webview;
  delegate.history_answer = [&](const HistoryButtonEvent& event) {
    native.evaluate_script(shell::history_button_script(event));
  };
  ASSERT_TRUE(layer.run_until([&] { return delegate.request_for(kPageUrl) != nullptr; }, kTimeout));
  // The page reports the events it gets and the history moves asked of it, and cancels the
  // first release.
  delegate.request_for(kPageUrl)->responder->respond(text_response(R"(<!doctype html>
      <body style="height: 100vh"><script>
        let cancel = true;
        for (const type of ['mousedown', 'mouseup'])
          addEventListener(type, (e) => {
            window.ipc.postMessage(type + ' ' + e.button + ' ' + e.buttons + ' ' + e.ctrlKey);
            if (type === 'mouseup' && cancel) {
              cancel = false;
              e.preventDefault();
            }
          });
        History.prototype.back = () => window.ipc.postMessage('history back');
        History.prototype.forward = () => window.ipc.postMessage('history forward');
        window.ipc.postMessage('ready');
      </script>)",
                                                                   "text/html"));
  ASSERT_TRUE(layer.run_until([&] { return log.has("message ready"); }, kTimeout));

  GtkWidget* view = GTK_WIDGET(dynamic_cast<gtk::GtkPlatformWebView&>(native).view());
  auto click = [&](guint button, guint state) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
      event->button.button = button;
      event->button.x = 40;
      event->button.y = 30;
      event->button.state = static_cast<GdkModifierType>(state);
      gtk_widget_event(view, event);
      gdk_event_free(event);
    }
  };
  click(8, 0);
  click(8, GDK_CONTROL_MASK);
  click(9, 0);
  const std::vector<std::string> expected = {"ready",
                                             "mousedown 3 8 false",
                                             "mouseup 3 0 false",  // cancelled: the history stays
                                             "mousedown 3 8 true",
                                             "mouseup 3 0 true",
                                             "history back",
                                             "mousedown 4 16 false",
                                             "mouseup 4 0 false",
                                             "history forward"};
  EXPECT_TRUE(
      layer.run_until([&] { return delegate.messages.size() >= expected.size(); }, kTimeout));
  EXPECT_EQ(delegate.message_texts(), expected);
  for (const char* report :
       {"back pressed", "back released", "forward pressed", "forward released"})
    EXPECT_GE(log.count(report), 1u) << report;
}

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
// Registered as the program starts, so that it is set up before the display the shared main adds.
[[maybe_unused]] ::testing::Environment* const kPrivateFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, PlatformContract, GtkLayer);

}  // namespace cadenzo::platform::contract
