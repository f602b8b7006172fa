#pragma once

// Windows as the shared code knows them: label, web views, listeners and resources. A Window is
// the delegate of its native window and turns the raw reports into window happenings here,
// where the state they need lives (the last reported position, the scale factor); it hands each
// happening to the application, which runs the close and exit protocols and the run events.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/platform.hpp"
#include "shell/resource_table.hpp"
#include "shell/webview.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::shell {

// One-shot reply channel of the close and exit protocols. A handler answers prevent while the
// event is being delivered; the sender reads it without waiting once delivery is over.
class PreventSignal {
 public:
  void prevent() { m_prevented.store(true); }
  bool prevented() const { return m_prevented.load(); }

 private:
  std::atomic<bool> m_prevented{false};
};

namespace happening {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct CloseRequested {
  std::shared_ptr<PreventSignal> reply;
};
struct Destroyed {};
struct Focused {
  bool focused;
};
struct ScaleFactorChanged {
  double scale_factor;
  PhysicalSize inner_size;
};
struct ThemeChanged {
  platform::Theme theme;
};
}  // namespace happening

using WindowHappening =
    std::variant<happening::Resized, happening::Moved, happening::CloseRequested,
                 happening::Destroyed, happening::Focused, happening::ScaleFactorChanged,
                 happening::ThemeChanged>;

class Window final : public platform::PlatformWindowDelegate,
                     public std::enable_shared_from_this<Window> {
 public:
  using Listener = std::function<void(const WindowHappening&)>;
  // Receives every happening of the window, on the main thread. It may drop the application's
  // hold on the window from inside.
  using HappeningSink = std::function<void(Window& window, const WindowHappening& happening)>;

  // Main thread. Builds the native window.
  static Result<std::shared_ptr<Window>> create(platform::Platform& platform, std::string label,
                                                const platform::WindowOptions& options,
                                                HappeningSink sink);
  ~Window() override;

  const std::string& label() const { return m_label; }
  // Any thread.
  platform::WindowId native_id() const { return m_native_id; }
  ResourceTable& resources() { return m_resources; }

  // Main thread only, like every happening.
  void add_listener(Listener listener) { m_listeners.push_back(std::move(listener)); }
  void notify_listeners(const WindowHappening& happening) const;

  // The web views in the window, in creation order. The application's registry owns them, so
  // that they go (with their resources) as soon as it lets them go.
  void add_webview(const std::shared_ptr<WebView>& webview) { m_webviews.push_back(webview); }
  std::vector<std::shared_ptr<WebView>> webviews() const;

  // Main thread.
  platform::PlatformWindow& platform_window() { return *m_native; }
  // The facts pages read, in physical pixels; nullopt once the native window is gone.
  std::optional<WindowFacts> facts() const;
  WindowFacts facts(const platform::WindowState& state) const;
  // The inner size alone, read without the window's whole state when one web view fills it.
  std::optional<PhysicalSize> inner_size() const;
  // Closes the native window; the Destroyed happening follows from the loop.
  void close() { m_native->close(); }

  // platform::PlatformWindowDelegate
  void on_resized() override;
  void on_moved() override;
  void on_close_requested() override;
  void on_destroyed() override;
  void on_focus_changed(bool focused) override;
  void on_backing_properties_changed() override;
  void on_theme_changed() override;

 private:
  Window(platform::Platform& platform, std::string label, HappeningSink sink);
  void emit(const WindowHappening& happening);
  // Emits Moved when the top-left corner differs from the last one reported (or none was).
  void check_moved(const platform::WindowState& state);
  double primary_screen_height() const;
  std::optional<platform::RectF> single_webview_frame() const;

  platform::Platform& m_platform;
  std::string m_label;
  HappeningSink m_sink;
  std::vector<Listener> m_listeners;
  ResourceTable m_resources;
  std::optional<PhysicalPosition> m_last_position;
  double m_scale_factor = 1.0;
  platform::WindowId m_native_id = 0;
  std::vector<std::weak_ptr<WebView>> m_webviews;
  std::unique_ptr<platform::PlatformWindow> m_native;
};

// Label -> object, plus native id -> label for the loop. Each map has its own lock so that
// worker threads may ask which labels exist; the objects themselves are handed out on the main
// thread only (get, find_native, all), because whoever drops the last reference destroys the
// native window or web view, and that must happen where it was made.
template <typename Object, typename NativeId>
class Registry {
 public:
  bool contains(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    return m_by_label.contains(label);
  }
  void add(std::shared_ptr<Object> object) {
    {
      std::lock_guard lock(m_native_mutex);
      m_label_by_native[object->native_id()] = object->label();
    }
    std::lock_guard lock(m_mutex);
    m_order.push_back(object->label());
    m_by_label[object->label()] = std::move(object);
  }
  std::shared_ptr<Object> get(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_by_label.find(label);
    return it == m_by_label.end() ? nullptr : it->second;
  }
  std::shared_ptr<Object> find_native(NativeId id) const {
    std::string label;
    {
      std::lock_guard lock(m_native_mutex);
      auto it = m_label_by_native.find(id);
      if (it == m_label_by_native.end())
        return nullptr;
      label = it->second;
    }
    return get(label);
  }
  std::shared_ptr<Object> remove(const std::string& label) {
    std::shared_ptr<Object> removed;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_by_label.find(label);
      if (it == m_by_label.end())
        return nullptr;
      removed = std::move(it->second);
      m_by_label.erase(it);
      std::erase(m_order, label);
    }
    std::lock_guard lock(m_native_mutex);
    m_label_by_native.erase(removed->native_id());
    return removed;
  }
  // Any thread: the labels, in creation order. What a worker reads instead of the objects.
  std::vector<std::string> labels() const {
    std::lock_guard lock(m_mutex);
    return m_order;
  }
  // Main thread, in creation order.
  std::vector<std::shared_ptr<Object>> all() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Object>> out;
    for (const auto& label : m_order)
      out.push_back(m_by_label.at(label));
    return out;
  }
  bool empty() const {
    std::lock_guard lock(m_mutex);
    return m_by_label.empty();
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<Object>> m_by_label;
  std::vector<std::string> m_order;
  mutable std::mutex m_native_mutex;
  std::unordered_map<NativeId, std::string> m_label_by_native;
};

using WindowRegistry = Registry<Window, platform::WindowId>;
using WebViewRegistry = Registry<WebView, platform::WebViewId>;

}  // namespace cadenzo::shell
