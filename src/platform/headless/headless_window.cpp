#include "platform/headless/headless_window.hpp"

#include "platform/headless/headless_platform.hpp"

namespace cadenzo::platform::headless {

HeadlessPlatformWindow::HeadlessPlatformWindow(HeadlessPlatform& platform, Model model,
                                               PlatformWindowDelegate& delegate)
    : m_platform(platform),
      m_id(platform.next_native_id()),
      m_model(std::move(model)),
      m_delegate(delegate) {
  m_platform.add(*this);
}

HeadlessPlatformWindow::~HeadlessPlatformWindow() {
  m_liveness->end();
  if (m_open) {
    m_open = false;
    m_platform.native_window_closed(m_id);
  }
  m_platform.remove(*this);
}

void HeadlessPlatformWindow::close() {
  if (!m_open)
    return;
  m_open = false;
  m_platform.native_window_closed(m_id);
  // Reported from the loop, never from inside the caller's call.
  m_platform.queue()->post_for(m_liveness, [this](bool alive) {
    if (alive)
      m_delegate.on_destroyed();
  });
}

void HeadlessPlatformWindow::report(const std::function<void(PlatformWindowDelegate&)>& happening) {
  if (m_open)
    happening(m_delegate);
}

void HeadlessPlatformWindow::set_maximized(bool maximized) {
  if (!m_open || m_model.maximized == maximized)
    return;
  // As AppKit zooms: the frame fills the work area of the screen the window is on, and the
  // frame from before comes back when it is unzoomed.
  if (maximized) {
    m_model.restored_frame = m_model.frame;
    m_model.frame = m_platform.screen_of(m_model.frame).visible_frame;
  } else if (m_model.restored_frame) {
    m_model.frame = *m_model.restored_frame;
    m_model.restored_frame.reset();
  }
  m_model.maximized = maximized;
  m_platform.queue()->post_for(m_liveness, [this](bool alive) {
    if (alive)
      report([](PlatformWindowDelegate& delegate) { delegate.on_resized(); });
  });
}

RectF HeadlessPlatformWindow::content_rect() const {
  RectF content = m_model.frame;
  content.size.height -= title_bar_height();
  return content;
}

std::optional<double> HeadlessPlatformWindow::scale_factor() const {
  if (!m_open)
    return std::nullopt;
  return m_platform.screen_of(m_model.frame).scale_factor;
}

std::optional<WindowState> HeadlessPlatformWindow::state() const {
  if (!m_open)
    return std::nullopt;
  WindowState state;
  state.frame = m_model.frame;
  state.content_rect = content_rect();
  state.scale_factor = m_platform.screen_of(m_model.frame).scale_factor;
  state.title = m_model.title;
  state.theme = m_model.options.theme.value_or(m_platform.system_theme());
  state.fullscreen = m_model.fullscreen;
  state.minimized = m_model.minimized;
  state.maximized = m_model.maximized;
  state.focused = m_model.focused;
  state.decorated = m_model.options.decorated;
  state.resizable = m_model.options.resizable;
  state.maximizable = m_model.options.maximizable;
  state.minimizable = m_model.options.minimizable;
  state.closable = m_model.options.closable;
  state.visible = m_model.visible;
  state.always_on_top = m_model.options.always_on_top;
  return state;
}

}  // namespace cadenzo::platform::headless
