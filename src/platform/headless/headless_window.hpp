#pragma once

// A headless window: a frame in global points with a title bar above its content area, state
// flags, and the delegate it reports to. The platform's test hooks change the model and report.

#include <memory>
#include <optional>

#include "base/result.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform_window.hpp"

namespace cadenzo::platform::headless {

class HeadlessPlatform;

class HeadlessPlatformWindow final : public PlatformWindow {
 public:
  // Height of a standard title bar, in points.
  static constexpr double kTitleBarHeight = 28.0;

  struct Model {
    WindowOptions options;
    RectF frame;
    std::string title;
    bool focused = false;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    // The frame a maximised window goes back to.
    std::optional<RectF> restored_frame;
  };

  HeadlessPlatformWindow(HeadlessPlatform& platform, Model model, PlatformWindowDelegate& delegate);
  ~HeadlessPlatformWindow() override;

  WindowId id() const override { return m_id; }
  void close() override;
  std::optional<WindowState> state() const override;
  std::optional<double> scale_factor() const override;
  void set_maximized(bool maximized) override;

  // ---- For the platform (main thread) ----
  bool open() const { return m_open; }
  Model& model() { return m_model; }
  double title_bar_height() const { return m_model.options.decorated ? kTitleBarHeight : 0.0; }
  RectF content_rect() const;
  // Reports to the delegate now, from a task of the loop, if the window is still open.
  void report(const std::function<void(PlatformWindowDelegate&)>& happening);

 private:
  HeadlessPlatform& m_platform;
  const WindowId m_id;
  Model m_model;
  PlatformWindowDelegate& m_delegate;
  bool m_open = true;
  // Ends with the object: tasks already posted for it check it before reporting.
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

}  // namespace cadenzo::platform::headless
