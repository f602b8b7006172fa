#include "shell/window.hpp"

namespace cadenzo::shell {

void Window::notify_listeners(const WindowHappening& happening) const {
  // A listener may add listeners; iterate by index over the ones present at the start.
  const std::size_t count = m_listeners.size();
  for (std::size_t i = 0; i < count; ++i)
    m_listeners[i](happening);
}

}  // namespace cadenzo::shell
