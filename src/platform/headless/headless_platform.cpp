#include "platform/headless/headless_platform.hpp"

#include <algorithm>
#include <cmath>

namespace cadenzo::platform::headless {

HeadlessPlatform::HeadlessPlatform() : m_waker(std::make_shared<Waker>()) {
  // The queue may outlive the platform in a worker's responder: it wakes the loop through the
  // shared waker, never through the platform.
  m_queue = TaskQueue::create([waker = m_waker](const std::shared_ptr<TaskQueue>&) {
    std::lock_guard lock(waker->mutex);
    waker->cv.notify_all();
  });
  report_batches(*m_queue, m_delegate);
  Screen screen;
  screen.name = "Headless 1440x900";
  screen.frame = {{0, 0}, {1440, 900}};
  screen.visible_frame = {{0, 0}, {1440, 875}};
  screen.scale_factor = 1.0;
  m_screens.push_back(screen);
}

HeadlessPlatform::~HeadlessPlatform() {
  m_liveness->end();
  m_queue->close();
}

// ---- Loop ---------------------------------------------------------------------------------------

void HeadlessPlatform::launch_if_needed() {
  if (m_launched)
    return;
  m_launched = true;
  if (m_delegate)
    m_delegate->on_launch_finished();
}

bool HeadlessPlatform::pump() {
  if (m_exit_code)
    return false;
  launch_if_needed();
  while (!m_exit_code && !m_queue->empty())
    m_queue->drain();
  return !m_exit_code;
}

int HeadlessPlatform::run() {
  m_queue->bind_main_thread();
  while (pump()) {
    std::unique_lock lock(m_waker->mutex);
    m_waker->cv.wait(lock, [&] { return !m_queue->empty() || m_queue->closed(); });
  }
  return *m_exit_code;
}

void HeadlessPlatform::quit(int code) {
  if (m_exit_code)
    return;
  m_exit_code = code;
  m_queue->close();
  std::lock_guard lock(m_waker->mutex);
  m_waker->cv.notify_all();
}

bool HeadlessPlatform::is_main_thread() const {
  return m_queue->is_main_thread();
}

// ---- Screens ------------------------------------------------------------------------------------

std::vector<Screen> HeadlessPlatform::screens() const {
  return m_screens;
}

void HeadlessPlatform::set_screens(std::vector<Screen> screens) {
  auto apply = [this, screens = std::move(screens)] { m_screens = screens; };
  if (is_main_thread())
    apply();
  else
    post(apply);
}

void HeadlessPlatform::set_cursor_position(std::optional<PointF> point) {
  auto apply = [this, point] { m_cursor = point; };
  if (is_main_thread())
    apply();
  else
    post(apply);
}

void HeadlessPlatform::set_system_theme(Theme theme) {
  post([this, theme] {
    m_system_theme = theme;
    for_each_open_window([](HeadlessPlatformWindow& window) {
      if (!window.model().options.theme)
        window.report([](PlatformWindowDelegate& delegate) { delegate.on_theme_changed(); });
    });
  });
}

const Screen& HeadlessPlatform::screen_of(const RectF& frame) const {
  PointF centre{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  for (const auto& screen : m_screens)
    if (screen.frame.contains(centre))
      return screen;
  return m_screens.front();
}

// ---- Objects ------------------------------------------------------------------------------------

void HeadlessPlatform::add(HeadlessPlatformWindow& window) {
  m_windows[window.id()] = &window;
}

void HeadlessPlatform::remove(HeadlessPlatformWindow& window) {
  if (!is_main_thread())
    ++m_destroyed_off_main_thread;
  m_windows.erase(window.id());
}

void HeadlessPlatform::add(HeadlessPlatformWebView& webview) {
  m_webviews[webview.id()] = &webview;
}

void HeadlessPlatform::remove(HeadlessPlatformWebView& webview) {
  if (!is_main_thread())
    ++m_destroyed_off_main_thread;
  m_webviews.erase(webview.id());
}

void HeadlessPlatform::native_window_closed(WindowId window) {
  for (auto& [id, webview] : m_webviews)
    if (webview->record().window == window)
      webview->native_view_gone();
}

HeadlessPlatformWindow* HeadlessPlatform::open_window(WindowId id) const {
  auto it = m_windows.find(id);
  return it != m_windows.end() && it->second->open() ? it->second : nullptr;
}

HeadlessPlatformWebView* HeadlessPlatform::live_webview(WebViewId id) const {
  auto it = m_webviews.find(id);
  return it != m_webviews.end() && it->second->alive() ? it->second : nullptr;
}

void HeadlessPlatform::for_each_open_window(
    const std::function<void(HeadlessPlatformWindow&)>& report) {
  std::vector<WindowId> ids;
  for (const auto& [id, window] : m_windows)
    ids.push_back(id);
  for (auto id : ids)
    if (auto* window = open_window(id))
      report(*window);
}

Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::create_window(
    const WindowOptions& options, PlatformWindowDelegate& delegate) {
  if (m_screens.empty())
    return make_error("no screen to place the window on");
  HeadlessPlatformWindow::Model model;
  model.options = options;
  model.title = options.title;
  const double title_bar = options.decorated ? kTitleBarHeight : 0.0;
  SizeF frame_size{options.content_size.width, options.content_size.height + title_bar};
  if (options.frame_top_left) {
    model.frame = {{options.frame_top_left->x, options.frame_top_left->y - frame_size.height},
                   frame_size};
  } else {
    // AppKit's rule for centring: horizontally centred in the main screen's work area, and
    // somewhat above the middle: a third of the spare height above the window, two thirds below.
    const RectF& area = m_screens.front().visible_frame;
    model.frame = {{std::floor(area.origin.x + (area.size.width - frame_size.width) / 2),
                    std::floor(area.origin.y + (area.size.height - frame_size.height) * 2 / 3)},
                   frame_size};
  }
  model.visible = options.visible;
  model.maximized = options.maximized;
  model.fullscreen = options.fullscreen;
  model.focused = options.visible && options.focus && options.focusable;
  if (model.focused)
    for (auto& [id, other] : m_windows)
      other->model().focused = false;
  return std::unique_ptr<PlatformWindow>(
      std::make_unique<HeadlessPlatformWindow>(*this, std::move(model), delegate));
}

Result<std::unique_ptr<PlatformWebView>> HeadlessPlatform::create_webview(
    PlatformWindow& window, const WebViewOptions& options, PlatformWebViewDelegate& delegate) {
  auto* headless = dynamic_cast<HeadlessPlatformWindow*>(&window);
  if (!headless)
    return make_error("the window was not made by this platform");
  if (!headless->open())
    return make_error("the window of the web view is gone");
  return std::unique_ptr<PlatformWebView>(
      std::make_unique<HeadlessPlatformWebView>(*this, window.id(), options, delegate));
}

// ---- Happenings ---------------------------------------------------------------------------------

void HeadlessPlatform::click_close(WindowId id) {
  post([this, id] {
    if (auto* window = open_window(id))
      window->report([](PlatformWindowDelegate& delegate) { delegate.on_close_requested(); });
  });
}

void HeadlessPlatform::set_focus(WindowId id, bool focused) {
  post([this, id, focused] {
    auto* window = open_window(id);
    if (!window || window->model().focused == focused)
      return;
    window->model().focused = focused;
    window->report(
        [focused](PlatformWindowDelegate& delegate) { delegate.on_focus_changed(focused); });
  });
}

void HeadlessPlatform::move_window(WindowId id, PointF origin) {
  post([this, id, origin] {
    auto* window = open_window(id);
    if (!window)
      return;
    const double before = screen_of(window->model().frame).scale_factor;
    window->model().frame.origin = origin;
    const double after = screen_of(window->model().frame).scale_factor;
    window->report([&](PlatformWindowDelegate& delegate) { delegate.on_moved(); });
    if (after != before)
      if (auto* still = open_window(id))
        still->report(
            [](PlatformWindowDelegate& delegate) { delegate.on_backing_properties_changed(); });
  });
}

void HeadlessPlatform::resize_window(WindowId id, SizeF content_size) {
  post([this, id, content_size] {
    auto* window = open_window(id);
    if (!window)
      return;
    RectF& frame = window->model().frame;
    const double top = frame.origin.y + frame.size.height;
    frame.size = {content_size.width, content_size.height + window->title_bar_height()};
    frame.origin.y = top - frame.size.height;
    window->report([](PlatformWindowDelegate& delegate) { delegate.on_resized(); });
  });
}

void HeadlessPlatform::move_to_screen(WindowId id, std::size_t screen_index) {
  post([this, id, screen_index] {
    auto* window = open_window(id);
    if (!window || screen_index >= m_screens.size())
      return;
    const RectF& area = m_screens[screen_index].visible_frame;
    RectF& frame = window->model().frame;
    frame.origin = {area.origin.x + (area.size.width - frame.size.width) / 2,
                    area.origin.y + (area.size.height - frame.size.height) / 2};
    // A delegate may close the window in between: each report checks it again.
    using Report = void (*)(PlatformWindowDelegate&);
    for (Report report :
         {Report([](PlatformWindowDelegate& d) { d.on_moved(); }),
          Report([](PlatformWindowDelegate& d) { d.on_backing_properties_changed(); }),
          Report([](PlatformWindowDelegate& d) { d.on_resized(); })})
      if (auto* still = open_window(id))
        still->report(report);
  });
}

void HeadlessPlatform::request_terminate() {
  post([this] {
    if (m_delegate)
      m_delegate->on_terminate_requested();
  });
}

void HeadlessPlatform::reopen() {
  post([this] {
    bool visible = std::any_of(m_windows.begin(), m_windows.end(), [](const auto& entry) {
      return entry.second->open() && entry.second->model().visible;
    });
    if (m_delegate)
      m_delegate->on_reopen(visible);
  });
}

void HeadlessPlatform::crash_web_process(WebViewId id) {
  post([this, id] {
    if (auto* webview = live_webview(id))
      webview->delegate().on_web_process_terminated();
  });
}

// ---- Page side ----------------------------------------------------------------------------------

void HeadlessPlatform::send_scheme_request(WebViewId id, std::string scheme, SchemeRequest request,
                                           std::function<void(SchemeResponse)> on_response) {
  post([this, id, scheme = std::move(scheme), request = std::move(request),
        on_response = std::move(on_response)]() mutable {
    auto* webview = live_webview(id);
    if (!webview)
      return;
    auto responder = make_headless_responder(m_queue, webview->liveness(), std::move(on_response));
    webview->delegate().on_scheme_request(scheme, std::move(request), std::move(responder));
  });
}

void HeadlessPlatform::post_script_message(WebViewId id, std::string text, std::string frame_url) {
  post([this, id, text = std::move(text), frame_url = std::move(frame_url)] {
    if (auto* webview = live_webview(id))
      webview->delegate().on_script_message(text, frame_url);
  });
}

void HeadlessPlatform::navigate_page(WebViewId id, std::string url) {
  post([this, id, url = std::move(url)] {
    if (auto* webview = live_webview(id))
      webview->load_url(url);
  });
}

void HeadlessPlatform::open_window_from_page(WebViewId id, std::string url) {
  post([this, id, url = std::move(url)] {
    if (auto* webview = live_webview(id))
      webview->new_window_requested(url);
  });
}

void HeadlessPlatform::offer_download(WebViewId id, std::string url) {
  post([this, id, url = std::move(url)] {
    if (auto* webview = live_webview(id))
      webview->download_offered(url);
  });
}

void HeadlessPlatform::request_media(WebViewId id, MediaRequest request,
                                     std::function<void(std::optional<MediaPrompt>)> shown) {
  post([this, id, request = std::move(request), shown = std::move(shown)] {
    if (auto* webview = live_webview(id)) {
      auto prompt = webview->delegate().on_media_request(request);
      if (shown)
        shown(std::move(prompt));
    }
  });
}

void HeadlessPlatform::press_history_button(WebViewId id, HistoryButtonEvent event) {
  post([this, id, event] {
    if (auto* webview = live_webview(id))
      webview->delegate().on_history_button(event);
  });
}

void HeadlessPlatform::run_page_script(WebViewId webview, const std::string& script) {
  if (m_page_script_runner)
    m_page_script_runner(webview, script);
}

// ---- Inspection ---------------------------------------------------------------------------------

std::vector<WindowId> HeadlessPlatform::window_ids() const {
  std::vector<WindowId> ids;
  for (const auto& [id, window] : m_windows)
    if (window->open())
      ids.push_back(id);
  return ids;
}

std::optional<WindowState> HeadlessPlatform::window_state(WindowId id) const {
  auto* window = open_window(id);
  return window ? window->state() : std::nullopt;
}

const HeadlessWebView* HeadlessPlatform::webview(WebViewId id) const {
  auto* webview = live_webview(id);
  return webview ? &webview->record() : nullptr;
}

std::vector<WebViewId> HeadlessPlatform::webview_ids(WindowId window) const {
  std::vector<WebViewId> ids;
  for (const auto& [id, webview] : m_webviews)
    if (webview->alive() && webview->record().window == window)
      ids.push_back(id);
  return ids;
}

}  // namespace cadenzo::platform::headless
