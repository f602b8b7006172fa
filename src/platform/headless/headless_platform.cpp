#include "platform/headless/headless_platform.hpp"

#include <algorithm>
#include <cmath>

namespace cadenzo::platform::headless {

namespace {

// Responses travel back to the main thread and reach the page only while its web view lives.
class HeadlessResponder final : public SchemeResponder {
 public:
  HeadlessResponder(std::shared_ptr<HeadlessPlatform::Liveness> liveness, WebViewId webview,
                    std::function<void(SchemeResponse)> on_response)
      : m_liveness(std::move(liveness)),
        m_webview(webview),
        m_on_response(std::move(on_response)) {}

  void respond(SchemeResponse response) override {
    std::function<void(SchemeResponse)> deliver;
    {
      std::lock_guard lock(m_mutex);
      deliver = std::move(m_on_response);
      m_on_response = nullptr;
    }
    if (!deliver)
      return;
    // A worker may answer after the platform is gone; then there is nobody to tell.
    std::lock_guard alive(m_liveness->mutex);
    HeadlessPlatform* platform = m_liveness->platform;
    if (!platform)
      return;
    auto webview = m_webview;
    platform->post([platform, webview, deliver = std::move(deliver),
                    response = std::move(response)]() mutable {
      if (platform->webview(webview))
        deliver(std::move(response));
    });
  }

 private:
  std::shared_ptr<HeadlessPlatform::Liveness> m_liveness;
  WebViewId m_webview;
  std::mutex m_mutex;
  std::function<void(SchemeResponse)> m_on_response;
};

}  // namespace

HeadlessPlatform::HeadlessPlatform() : m_liveness(std::make_shared<Liveness>()) {
  m_liveness->platform = this;
  Screen screen;
  screen.name = "Headless 1440x900";
  screen.frame = {{0, 0}, {1440, 900}};
  screen.visible_frame = {{0, 0}, {1440, 875}};
  screen.scale_factor = 1.0;
  m_screens.push_back(screen);
}

HeadlessPlatform::~HeadlessPlatform() {
  std::lock_guard lock(m_liveness->mutex);
  m_liveness->platform = nullptr;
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
  if (m_main_thread == std::thread::id())
    m_main_thread = std::this_thread::get_id();
  if (m_exit_code)
    return false;
  launch_if_needed();
  while (!m_exit_code) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(m_queue_mutex);
      if (m_queue.empty())
        break;
      batch.swap(m_queue);
    }
    if (m_delegate)
      m_delegate->on_resumed();
    while (!batch.empty() && !m_exit_code) {
      auto task = std::move(batch.front());
      batch.pop_front();
      task();
    }
    if (m_exit_code)
      break;
    if (m_delegate)
      m_delegate->on_main_events_cleared();
    if (!batch.empty()) {
      std::lock_guard lock(m_queue_mutex);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        m_queue.push_front(std::move(*it));
    }
  }
  return !m_exit_code;
}

int HeadlessPlatform::run() {
  m_main_thread = std::this_thread::get_id();
  while (pump()) {
    std::unique_lock lock(m_queue_mutex);
    m_queue_cv.wait(lock, [&] { return !m_queue.empty() || m_closed; });
  }
  return *m_exit_code;
}

void HeadlessPlatform::quit(int code) {
  if (m_exit_code)
    return;
  m_exit_code = code;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(m_queue_mutex);
    m_closed = true;
    dropped.swap(m_queue);
  }
  m_queue_cv.notify_all();
}

bool HeadlessPlatform::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_queue_mutex);
    if (m_closed)
      return false;
    m_queue.push_back(std::move(task));
  }
  m_queue_cv.notify_all();
  return true;
}

bool HeadlessPlatform::is_main_thread() const {
  return std::this_thread::get_id() == m_main_thread;
}

// ---- Screens ------------------------------------------------------------------------------------

std::vector<Screen> HeadlessPlatform::screens() const {
  return m_screens;
}

void HeadlessPlatform::set_screens(std::vector<Screen> screens) {
  auto apply = [this, screens = std::move(screens)] { m_screens = screens; };
  if (m_main_thread == std::thread::id() || is_main_thread())
    apply();
  else
    post(apply);
}

void HeadlessPlatform::set_system_theme(Theme theme) {
  post([this, theme] {
    m_system_theme = theme;
    for (auto& [id, window] : m_windows)
      if (!window.options.theme)
        report(id, WindowEventKind::ThemeChanged);
  });
}

const Screen& HeadlessPlatform::screen_of(const Window& window) const {
  PointF centre{window.frame.origin.x + window.frame.size.width / 2,
                window.frame.origin.y + window.frame.size.height / 2};
  for (const auto& screen : m_screens)
    if (screen.frame.contains(centre))
      return screen;
  return m_screens.front();
}

// ---- Windows ------------------------------------------------------------------------------------

HeadlessPlatform::Window* HeadlessPlatform::find_window(WindowId id) {
  auto it = m_windows.find(id);
  return it == m_windows.end() ? nullptr : &it->second;
}

const HeadlessPlatform::Window* HeadlessPlatform::find_window(WindowId id) const {
  auto it = m_windows.find(id);
  return it == m_windows.end() ? nullptr : &it->second;
}

double HeadlessPlatform::title_bar_height(const Window& window) const {
  return window.options.decorated ? kTitleBarHeight : 0.0;
}

RectF HeadlessPlatform::content_rect(const Window& window) const {
  RectF content = window.frame;
  content.size.height -= title_bar_height(window);
  return content;
}

Result<WindowId> HeadlessPlatform::create_window(const WindowOptions& options) {
  if (m_screens.empty())
    return make_error("no screen to place the window on");
  Window window;
  window.options = options;
  window.title = options.title;
  const double title_bar = options.decorated ? kTitleBarHeight : 0.0;
  SizeF frame_size{options.content_size.width, options.content_size.height + title_bar};
  if (options.frame_top_left) {
    window.frame = {{options.frame_top_left->x, options.frame_top_left->y - frame_size.height},
                    frame_size};
  } else {
    // AppKit's rule for centring: horizontally centred in the main screen's work area, and
    // somewhat above the middle: a third of the spare height above the window, two thirds below.
    const RectF& area = m_screens.front().visible_frame;
    window.frame = {{std::floor(area.origin.x + (area.size.width - frame_size.width) / 2),
                     std::floor(area.origin.y + (area.size.height - frame_size.height) * 2 / 3)},
                    frame_size};
  }
  window.visible = options.visible;
  window.maximized = options.maximized;
  window.fullscreen = options.fullscreen;
  window.focused = options.visible && options.focus && options.focusable;
  if (window.focused)
    for (auto& [id, other] : m_windows)
      other.focused = false;
  WindowId id = m_next_id++;
  m_windows.emplace(id, std::move(window));
  return id;
}

void HeadlessPlatform::destroy_window(WindowId id) {
  auto it = m_windows.find(id);
  if (it == m_windows.end())
    return;
  for (auto webview : it->second.webviews)
    m_webviews.erase(webview);
  m_windows.erase(it);
  post([this, id] {
    if (m_delegate)
      m_delegate->on_window_event(id, WindowEventKind::Destroyed);
  });
}

std::optional<WindowState> HeadlessPlatform::window_state(WindowId id) const {
  const Window* window = find_window(id);
  if (!window)
    return std::nullopt;
  WindowState state;
  state.frame = window->frame;
  state.content_rect = content_rect(*window);
  state.scale_factor = screen_of(*window).scale_factor;
  state.title = window->title;
  state.theme = window->options.theme.value_or(m_system_theme);
  state.fullscreen = window->fullscreen;
  state.minimized = window->minimized;
  state.maximized = window->maximized;
  state.focused = window->focused;
  state.decorated = window->options.decorated;
  state.resizable = window->options.resizable;
  state.maximizable = window->options.maximizable;
  state.minimizable = window->options.minimizable;
  state.closable = window->options.closable;
  state.visible = window->visible;
  state.always_on_top = window->options.always_on_top;
  return state;
}

void HeadlessPlatform::report(WindowId window, WindowEventKind kind) {
  if (m_delegate && find_window(window))
    m_delegate->on_window_event(window, kind);
}

void HeadlessPlatform::click_close(WindowId window) {
  post([this, window] { report(window, WindowEventKind::CloseRequested); });
}

void HeadlessPlatform::set_focus(WindowId id, bool focused) {
  post([this, id, focused] {
    Window* window = find_window(id);
    if (!window || window->focused == focused)
      return;
    window->focused = focused;
    report(id, focused ? WindowEventKind::FocusGained : WindowEventKind::FocusLost);
  });
}

void HeadlessPlatform::move_window(WindowId id, PointF origin) {
  post([this, id, origin] {
    Window* window = find_window(id);
    if (!window)
      return;
    const double before = screen_of(*window).scale_factor;
    window->frame.origin = origin;
    report(id, WindowEventKind::Moved);
    if (screen_of(*window).scale_factor != before)
      report(id, WindowEventKind::BackingPropertiesChanged);
  });
}

void HeadlessPlatform::resize_window(WindowId id, SizeF content_size) {
  post([this, id, content_size] {
    Window* window = find_window(id);
    if (!window)
      return;
    const double top = window->frame.origin.y + window->frame.size.height;
    window->frame.size = {content_size.width, content_size.height + title_bar_height(*window)};
    window->frame.origin.y = top - window->frame.size.height;
    report(id, WindowEventKind::Resized);
  });
}

void HeadlessPlatform::move_to_screen(WindowId id, std::size_t screen_index) {
  post([this, id, screen_index] {
    Window* window = find_window(id);
    if (!window || screen_index >= m_screens.size())
      return;
    const RectF& area = m_screens[screen_index].visible_frame;
    window->frame.origin = {area.origin.x + (area.size.width - window->frame.size.width) / 2,
                            area.origin.y + (area.size.height - window->frame.size.height) / 2};
    report(id, WindowEventKind::Moved);
    report(id, WindowEventKind::BackingPropertiesChanged);
    report(id, WindowEventKind::Resized);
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
    bool visible = std::any_of(m_windows.begin(), m_windows.end(),
                               [](const auto& entry) { return entry.second.visible; });
    if (m_delegate)
      m_delegate->on_reopen(visible);
  });
}

std::vector<WindowId> HeadlessPlatform::window_ids() const {
  std::vector<WindowId> ids;
  for (const auto& [id, window] : m_windows)
    ids.push_back(id);
  return ids;
}

// ---- Web views ----------------------------------------------------------------------------------

Result<WebViewId> HeadlessPlatform::create_webview(WindowId window_id,
                                                   const WebViewOptions& options,
                                                   WebViewDelegate* delegate) {
  Window* window = find_window(window_id);
  if (!window)
    return make_error("the window of the web view is gone");
  WebView webview;
  webview.window = window_id;
  webview.options = options;
  webview.delegate = delegate;
  if (!options.url.empty() && options.url != "about:blank") {
    webview.url = options.url;
    webview.committed = true;
  }
  WebViewId id = m_next_id++;
  m_webviews.emplace(id, std::move(webview));
  window->webviews.push_back(id);
  return id;
}

std::optional<RectF> HeadlessPlatform::webview_frame(WebViewId id) const {
  auto it = m_webviews.find(id);
  if (it == m_webviews.end())
    return std::nullopt;
  const Window* window = find_window(it->second.window);
  if (!window)
    return std::nullopt;
  // A top-level web view fills its window's content area.
  return RectF{{0, 0}, content_rect(*window).size};
}

void HeadlessPlatform::evaluate_script(WebViewId id, const std::string& script) {
  auto it = m_webviews.find(id);
  if (it != m_webviews.end())
    it->second.evaluated_scripts.push_back(script);
}

void HeadlessPlatform::load_url(WebViewId id, const std::string& url) {
  auto it = m_webviews.find(id);
  if (it == m_webviews.end())
    return;
  it->second.url = url;
  it->second.committed = true;
}

void HeadlessPlatform::reload(WebViewId id) {
  auto it = m_webviews.find(id);
  if (it != m_webviews.end())
    ++it->second.reload_count;
}

const HeadlessWebView* HeadlessPlatform::webview(WebViewId id) const {
  auto it = m_webviews.find(id);
  return it == m_webviews.end() ? nullptr : &it->second;
}

std::vector<WebViewId> HeadlessPlatform::webview_ids(WindowId id) const {
  const Window* window = find_window(id);
  return window ? window->webviews : std::vector<WebViewId>{};
}

void HeadlessPlatform::crash_web_process(WebViewId id) {
  post([this, id] {
    auto it = m_webviews.find(id);
    if (it != m_webviews.end() && it->second.delegate)
      it->second.delegate->on_web_process_terminated(id);
  });
}

void HeadlessPlatform::send_scheme_request(WebViewId id, std::string scheme, SchemeRequest request,
                                           std::function<void(SchemeResponse)> on_response) {
  post([this, id, scheme = std::move(scheme), request = std::move(request),
        on_response = std::move(on_response)]() mutable {
    auto it = m_webviews.find(id);
    if (it == m_webviews.end() || !it->second.delegate)
      return;
    auto responder = std::make_unique<HeadlessResponder>(m_liveness, id, std::move(on_response));
    it->second.delegate->on_scheme_request(id, scheme, std::move(request), std::move(responder));
  });
}

void HeadlessPlatform::post_script_message(WebViewId id, std::string text, std::string frame_url) {
  post([this, id, text = std::move(text), frame_url = std::move(frame_url)] {
    auto it = m_webviews.find(id);
    if (it != m_webviews.end() && it->second.delegate)
      it->second.delegate->on_script_message(id, text, frame_url);
  });
}

}  // namespace cadenzo::platform::headless
