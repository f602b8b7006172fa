#pragma once

// Windows as the shared code knows them: label, native id, web views, listeners, resources, and
// the little state needed to turn raw native reports into window happenings.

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

#include "platform/platform.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::shell {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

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

class Window {
 public:
  using Listener = std::function<void(const WindowHappening&)>;

  Window(std::string label, platform::WindowId native_id, double scale_factor)
      : m_label(std::move(label)), m_native_id(native_id), m_scale_factor(scale_factor) {}

  const std::string& label() const { return m_label; }
  platform::WindowId native_id() const { return m_native_id; }
  shell::ResourceTable& resources() { return m_resources; }

  // Main thread only, like every happening.
  void add_listener(Listener listener) { m_listeners.push_back(std::move(listener)); }
  void notify_listeners(const WindowHappening& happening) const;

  std::vector<std::string>& webview_labels() { return m_webview_labels; }
  const std::vector<std::string>& webview_labels() const { return m_webview_labels; }

  // Main-thread bookkeeping for happening parsing.
  std::optional<PhysicalPosition>& last_reported_position() { return m_last_position; }
  double& scale_factor() { return m_scale_factor; }

 private:
  std::string m_label;
  platform::WindowId m_native_id;
  std::vector<Listener> m_listeners;
  std::vector<std::string> m_webview_labels;
  shell::ResourceTable m_resources;
  std::optional<PhysicalPosition> m_last_position;
  double m_scale_factor;
};

class WebView {
 public:
  WebView(std::string label, std::string window_label, platform::WebViewId native_id,
          std::string page_origin)
      : m_label(std::move(label)),
        m_window_label(std::move(window_label)),
        m_native_id(native_id),
        m_page_origin(std::move(page_origin)) {}

  const std::string& label() const { return m_label; }
  const std::string& window_label() const { return m_window_label; }
  platform::WebViewId native_id() const { return m_native_id; }
  // The origin of the page URL the web view was created with; the asset scheme answers with it.
  const std::string& page_origin() const { return m_page_origin; }
  shell::ResourceTable& resources() { return m_resources; }

 private:
  std::string m_label;
  std::string m_window_label;
  platform::WebViewId m_native_id;
  std::string m_page_origin;
  shell::ResourceTable m_resources;
};

// Label -> object, plus native id -> label for the loop. Each map has its own lock so that
// worker threads may look things up; windows themselves are only changed on the main thread.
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
  // In creation order.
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
