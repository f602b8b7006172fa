#pragma once

// A WebKitGTK web view in a GTK window's content area, and the answers to its scheme requests.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/held_scripts.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_webview.hpp"

namespace cadenzo::platform::gtk {

class GtkPlatform;
class GtkPlatformWindow;

class GtkPlatformWebView final : public PlatformWebView {
 public:
  static Result<std::unique_ptr<GtkPlatformWebView>> create(GtkPlatform& platform,
                                                            GtkPlatformWindow& window,
                                                            const WebViewOptions& options,
                                                            PlatformWebViewDelegate& delegate);
  ~GtkPlatformWebView() override;

  WebViewId id() const override { return m_id; }
  std::optional<RectF> frame() const override;
  void evaluate_script(const std::string& script) override;
  void load_url(const std::string& url) override;
  void reload() override;

  // ---- For the layer (main thread) ----
  // The live web view object of `view`, if any.
  static GtkPlatformWebView* from_view(WebKitWebView* view);
  bool alive() const { return m_liveness->alive(); }
  WebKitWebView* view() const { return m_view; }
  GtkPlatform& platform() const { return m_platform; }
  PlatformWebViewDelegate& delegate() const { return m_delegate; }
  const std::shared_ptr<Liveness>& liveness() const { return m_liveness; }
  // Whether a file chooser of the page is open (gtk_file_chooser.cpp).
  bool file_chooser_open() const { return m_file_chooser_open; }
  void set_file_chooser_open(bool open) { m_file_chooser_open = open; }

 private:
  GtkPlatformWebView(GtkPlatform& platform, WebKitWebView* view, PlatformWebViewDelegate& delegate);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  // A page asked for a new window: the delegate decides what becomes of it.
  void new_window_requested(WebKitNavigationAction* action);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  // The web extension's reports of media calls; false for any other message.
  bool on_media_message(WebKitUserMessage* message);
  static void on_destroy(GtkWidget*, gpointer self);

  // Failed loads (gtk_webview_failed_load.cpp).
  void watch_failed_loads();
  void unwatch_failed_loads();
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                                 GTlsCertificateFlags, gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
  // Tells the failed-load page's own commit apart from a real page's.
  void failed_load_committed(bool is_failed_load_page);

  GtkPlatform& m_platform;
  const WebViewId m_id;
  WebKitWebView* m_view;  // one reference of ours, so it outlives its destruction
  PlatformWebViewDelegate& m_delegate;
  // Ends when the native view goes (with its window) or the object is destroyed.
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
  HeldScripts m_held_scripts;
  // The page's getUserMedia and getDisplayMedia calls that have begun and not settled, by their
  // number in the web process, with the URL of the frame that made each.
  std::map<std::uint64_t, std::string> m_media_calls;
  bool m_file_chooser_open = false;
  std::function<std::string(LoadFailure)> m_failed_load_page;
  // The URL whose certificate was refused last; its load-failed follows.
  std::string m_tls_failed_uri;
  // The failed-load page was asked for and has not committed yet.
  bool m_failed_load_page_pending = false;
  // The failed-load page shows; the first reconnect after the network was seen down reloads it,
  // once.
  bool m_showing_failed_load = false;
  bool m_offline_seen = false;
  bool m_watching_network = false;
};

// The handler of every web context's download-started: asks the delegate of the web view the
// download came from whether it may be saved, and cancels it otherwise.
void handle_download(WebKitDownload* download);

// The handler of every custom scheme registered on a web context: finds the web view that asked
// and hands the request to its delegate.
void handle_uri_scheme_request(WebKitURISchemeRequest* request, gpointer);

}  // namespace cadenzo::platform::gtk
