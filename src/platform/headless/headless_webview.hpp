#pragma once

// A headless web view: it records what it is asked to do and models navigation the way engines
// do. A navigation is decided and committed on later turns of the loop; for a URL of one of the
// web view's own schemes the delegate is asked for the main document first, and the navigation
// commits once it has answered. Scripts evaluated before the first commit are held until then.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/held_scripts.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_webview.hpp"

namespace cadenzo::platform::headless {

class HeadlessPlatform;

// What a test may inspect of a live web view.
struct HeadlessWebView {
  WindowId window = 0;
  WebViewOptions options;
  std::string url;                             // the URL of the last committed navigation
  std::vector<std::string> evaluated_scripts;  // scripts that ran in a committed page, in order
  int reload_count = 0;
  int commit_count = 0;  // navigations and reloads that committed
  // Downloads the delegate let the engine save, in order: the URLs it would have saved.
  std::vector<std::string> saved_downloads;
};

// A responder that hands the answer to `deliver` on the main thread, while `webview` lives.
std::unique_ptr<SchemeResponder> make_headless_responder(
    std::shared_ptr<TaskQueue> main_thread, std::shared_ptr<const Liveness> webview,
    std::function<void(SchemeResponse)> deliver);

class HeadlessPlatformWebView final : public PlatformWebView {
 public:
  HeadlessPlatformWebView(HeadlessPlatform& platform, WindowId window, WebViewOptions options,
                          PlatformWebViewDelegate& delegate);
  ~HeadlessPlatformWebView() override;

  WebViewId id() const override { return m_id; }
  std::optional<RectF> frame() const override;
  void evaluate_script(const std::string& script) override;
  void load_url(const std::string& url) override;
  void reload() override;

  // ---- For the platform (main thread) ----
  bool alive() const { return m_liveness->alive(); }
  const std::shared_ptr<Liveness>& liveness() const { return m_liveness; }
  const HeadlessWebView& record() const { return m_record; }
  PlatformWebViewDelegate& delegate() { return m_delegate; }
  // The page asks for a new window; carries out the delegate's answer.
  void new_window_requested(const std::string& url);
  // The page offers a download; saves it when the delegate allows.
  void download_offered(const std::string& url);
  // Its window closed: the native view is gone.
  void native_view_gone() { m_liveness->end(); }

 private:
  void navigate(std::string url);
  void start_navigation(std::uint64_t navigation, const std::string& url);
  void commit(std::uint64_t navigation, const std::string& url);
  void run_script(const std::string& script);

  HeadlessPlatform& m_platform;
  const WebViewId m_id;
  PlatformWebViewDelegate& m_delegate;
  HeadlessWebView m_record;
  // Ends when the native view goes (with its window) or the object is destroyed.
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
  HeldScripts m_held_scripts;
  // The latest navigation; an older one that finishes late commits nothing.
  std::uint64_t m_navigation = 0;
};

}  // namespace cadenzo::platform::headless
