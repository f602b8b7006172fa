#include "app/windows.hpp"

#include <filesystem>
#include <utility>

#include "base/log.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/protocol.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/failed_load_page.hpp"
#include "shell/label.hpp"

namespace cadenzo::app {

namespace run_event = shell::run_event;

WindowService::WindowService(platform::Platform& platform, shell::WindowRegistry& windows,
                             shell::WebViewRegistry& webviews, bridge::EventHub& events,
                             shell::MenuEngine& menus, WebViewSettings settings, Owner& owner)
    : m_platform(platform),
      m_windows(windows),
      m_webviews(webviews),
      m_events(events),
      m_menus(menus),
      m_settings(std::move(settings)),
      m_owner(owner) {}

Result<std::shared_ptr<shell::Window>> WindowService::create(const config::WindowConfig& record) {
  if (!m_platform.is_main_thread())
    return make_error("Windows can only be created on the main thread");
  if (auto valid = shell::validate_window_label(record.label); !valid)
    return valid.take_error();
  if (m_windows.contains(record.label))
    return make_error("a window with label `" + record.label + "` already exists");

  if (record.data_directory) {
    // Created with its parents when missing; the mode is 0777 before the process's umask.
    std::error_code error;
    std::filesystem::create_directories(*record.data_directory, error);
    if (error)
      return make_error(error.message());
  }

  const auto screens = m_platform.screens();
  auto window = shell::Window::create(
      m_platform, record.label, shell::window_options_from(record, screens),
      [this](shell::Window& happened, const shell::WindowHappening& happening) {
        on_happening(happened, happening);
      });
  if (!window)
    return window.take_error();
  m_windows.add(*window);
  // Before the window's first showing, so that it opens with its menu bar.
  m_menus.add_window((*window)->platform_window());
  // The listener that turns the window's happenings into the shell's events for pages.
  (*window)->add_listener([this, label = record.label](const shell::WindowHappening& happening) {
    emit_window_event(label, happening);
  });

  platform::WebViewOptions options;
  options.url = shell::page_url_for(record.url);
  options.init_scripts =
      bridge::init_scripts({&record, m_settings.invoke_key, record.label, record.label});
  options.init_scripts.insert(options.init_scripts.end(), m_settings.init_scripts.begin(),
                              m_settings.init_scripts.end());
  options.application_id = m_settings.application_id;
  options.failed_load_page = [name = m_settings.product_name](platform::LoadFailure failure) {
    return shell::failed_load_page(name, failure);
  };
  options.automation = m_settings.automation;
  options.user_agent = record.user_agent;
  options.data_directory = record.data_directory;
  options.incognito = record.incognito;
  options.javascript_disabled = record.javascript_disabled;
  options.drag_drop_enabled = record.drag_drop_enabled;
  options.accept_first_mouse = record.accept_first_mouse;
  auto webview =
      shell::WebView::create(m_platform, (*window)->platform_window(), record.label, record.label,
                             std::move(options), m_owner.webview_handlers());
  if (!webview) {
    // Dropping the last hold on the window closes it without a Destroyed happening.
    m_menus.remove_window((*window)->native_id());
    m_windows.remove(record.label);
    return webview.take_error();
  }
  m_webviews.add(*webview);
  (*window)->add_webview(*webview);
  emit(bridge::protocol::kWebviewCreatedEvent, dump_json(Json{{"label", (*webview)->label()}}),
       bridge::Recipients::all());
  emit(bridge::protocol::kWindowCreatedEvent, dump_json(Json{{"label", record.label}}),
       bridge::Recipients::all());
  return window;
}

void WindowService::destroy(const std::string& label) {
  if (auto window = m_windows.get(label))
    window->close();
}

std::optional<shell::WindowFacts> WindowService::facts(const std::string& label) const {
  auto window = m_windows.get(label);
  return window ? window->facts() : std::nullopt;
}

void WindowService::exit(int code) {
  m_exit_decided = true;
  m_platform.quit(code);
}

// ---- Happenings -------------------------------------------------------------------------------

void WindowService::on_happening(shell::Window& window, const shell::WindowHappening& happening) {
  const std::string label = window.label();
  if (auto* close = std::get_if<shell::happening::CloseRequested>(&happening)) {
    // The close protocol: listeners first (a page listener may answer prevent), then the run
    // event with the same reply channel, read without waiting.
    window.notify_listeners(happening);
    m_owner.deliver(run_event::WindowEvent{label, happening});
    if (!close->reply->prevented())
      destroy(label);
    return;
  }
  m_owner.deliver(run_event::WindowEvent{label, happening});
  window.notify_listeners(happening);
  if (std::holds_alternative<shell::happening::Destroyed>(happening))
    destroyed(label);
}

void WindowService::destroyed(const std::string& label) {
  auto removed = m_windows.remove(label);
  if (!removed)
    return;
  m_menus.remove_window(removed->native_id());
  // A closed web view's listeners can never be called again; a listen of its page still on the
  // way records nothing.
  for (const auto& webview : removed->webviews()) {
    m_webviews.remove(webview->label());
    m_events.webview_closed(webview->label());
  }
  if (!m_windows.empty() || m_exit_decided)
    return;
  auto reply = std::make_shared<shell::PreventSignal>();
  m_owner.deliver(run_event::ExitRequested{std::nullopt, reply});
  if (reply->prevented())
    return;
  exit(0);
}

// ---- Events ---------------------------------------------------------------------------------

void WindowService::emit(std::string_view name, const std::string& payload,
                         const bridge::Recipients& recipients) {
  if (auto emitted = m_events.emit(std::string(name), payload, recipients); !emitted)
    log::warning("failed to emit " + std::string(name) + ": " + emitted.error().message);
}

void WindowService::emit_window_event(const std::string& label,
                                      const shell::WindowHappening& happening) {
  namespace h = shell::happening;
  namespace p = bridge::protocol;
  const auto to_window = bridge::Recipients::window(label);
  std::visit(
      [&](const auto& what) {
        using T = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<T, h::Resized>) {
          emit(p::kResizeEvent, dump_json(shell::size_json(what.size)), to_window);
        } else if constexpr (std::is_same_v<T, h::Moved>) {
          emit(p::kMoveEvent, dump_json(shell::position_json(what.position)), to_window);
        } else if constexpr (std::is_same_v<T, h::CloseRequested>) {
          // A page that listens for the close request on this window takes the decision over:
          // the window stays until the page closes it. The event goes out either way.
          const bool page_decides = m_events.has_page_listener(
              std::string(p::kCloseRequestedEvent), [&](const bridge::EventTarget& target) {
                using Kind = bridge::EventTarget::Kind;
                return (target.kind == Kind::Window || target.kind == Kind::WebviewWindow) &&
                       target.label == label;
              });
          if (page_decides)
            what.reply->prevent();
          emit(p::kCloseRequestedEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::Destroyed>) {
          emit(p::kDestroyedEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::Focused>) {
          emit(what.focused ? p::kFocusEvent : p::kBlurEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::ScaleFactorChanged>) {
          OrderedJson json;
          json["scaleFactor"] = what.scale_factor;
          json["size"] = shell::size_json(what.inner_size);
          emit(p::kScaleChangeEvent, dump_json(json), to_window);
        } else if constexpr (std::is_same_v<T, h::ThemeChanged>) {
          emit(p::kThemeChangedEvent, dump_json(shell::theme_json(what.theme)), to_window);
        }
      },
      happening);
}

}  // namespace cadenzo::app
