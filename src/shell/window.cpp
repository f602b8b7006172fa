#include "shell/window.hpp"

#include <cmath>

#include "base/log.hpp"

namespace cadenzo::shell {

Window::Window(platform::Platform& platform, std::string label, HappeningSink sink)
    : m_platform(platform), m_label(std::move(label)), m_sink(std::move(sink)) {}

Window::~Window() = default;

Result<std::shared_ptr<Window>> Window::create(platform::Platform& platform, std::string label,
                                               const platform::WindowOptions& options,
                                               HappeningSink sink) {
  for (auto option : platform::requested_options(options))
    for (auto unsupported : platform.unsupported_options())
      if (option == unsupported)
        log::warning("window `" + label + "`: the option `" +
                     std::string(platform::option_name(option)) +
                     "` is not supported on this platform and is ignored");
  std::shared_ptr<Window> window(new Window(platform, std::move(label), std::move(sink)));
  auto native = platform.create_window(options, *window);
  if (!native)
    return native.take_error();
  window->m_native = std::move(native).value();
  window->m_native_id = window->m_native->id();
  // The scale factor alone: the whole state would have the platform finish showing the window,
  // which it may leave until the web view has asked for its page.
  window->m_scale_factor = checked_scale_factor(window->m_native->scale_factor().value_or(1.0));
  return window;
}

void Window::notify_listeners(const WindowHappening& happening) const {
  // A listener may add listeners; iterate by index over the ones present at the start.
  const std::size_t count = m_listeners.size();
  for (std::size_t i = 0; i < count; ++i)
    m_listeners[i](happening);
}

double Window::primary_screen_height() const {
  auto screens = m_platform.screens();
  return screens.empty() ? 0.0 : screens.front().frame.size.height;
}

std::vector<std::shared_ptr<WebView>> Window::webviews() const {
  std::vector<std::shared_ptr<WebView>> live;
  for (const auto& webview : m_webviews)
    if (auto locked = webview.lock())
      live.push_back(std::move(locked));
  return live;
}

std::optional<platform::RectF> Window::single_webview_frame() const {
  auto live = webviews();
  if (live.size() != 1)
    return std::nullopt;
  return live.front()->frame();
}

std::optional<WindowFacts> Window::facts() const {
  auto state = m_native->state();
  if (!state)
    return std::nullopt;
  return facts(*state);
}

WindowFacts Window::facts(const platform::WindowState& state) const {
  return window_facts(state, single_webview_frame(), primary_screen_height());
}

std::optional<PhysicalSize> Window::inner_size() const {
  auto scale = m_native->scale_factor();
  if (!scale)
    return std::nullopt;
  if (auto frame = single_webview_frame())
    return to_physical(frame->size, checked_scale_factor(*scale));
  auto all = facts();
  return all ? std::optional(all->inner_size) : std::nullopt;
}

void Window::emit(const WindowHappening& happening) {
  m_sink(*this, happening);
}

void Window::check_moved(const platform::WindowState& state) {
  auto position = top_left_physical(state.frame, primary_screen_height(),
                                    checked_scale_factor(state.scale_factor));
  if (m_last_position && *m_last_position == position)
    return;
  m_last_position = position;
  emit(happening::Moved{position});
}

// ---- Native reports -----------------------------------------------------------------------------

void Window::on_resized() {
  auto state = m_native->state();
  if (!state)
    return;
  auto facts = window_facts(*state, single_webview_frame(), primary_screen_height());
  // The sink may drop the application's hold on this window.
  auto self = shared_from_this();
  emit(happening::Resized{facts.inner_size});
  check_moved(*state);
}

void Window::on_moved() {
  if (auto state = m_native->state())
    check_moved(*state);
}

void Window::on_close_requested() {
  emit(happening::CloseRequested{std::make_shared<PreventSignal>()});
}

void Window::on_destroyed() {
  auto self = shared_from_this();
  emit(happening::Destroyed{});
}

void Window::on_focus_changed(bool focused) {
  if (m_native->state())
    emit(happening::Focused{focused});
}

void Window::on_backing_properties_changed() {
  auto state = m_native->state();
  if (!state)
    return;
  const double scale = checked_scale_factor(state->scale_factor);
  constexpr double kEpsilon = 0x1p-52;
  if (std::abs(scale - m_scale_factor) < kEpsilon)
    return;
  m_scale_factor = scale;
  auto facts = window_facts(*state, single_webview_frame(), primary_screen_height());
  emit(happening::ScaleFactorChanged{scale, facts.inner_size});
}

void Window::on_theme_changed() {
  if (auto state = m_native->state())
    emit(happening::ThemeChanged{state->theme});
}

}  // namespace cadenzo::shell
