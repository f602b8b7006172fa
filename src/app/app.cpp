#include "app/app.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/log.hpp"
#include "base/thread_pool.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/protocol.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/failed_load_page.hpp"
#include "shell/label.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::app {
namespace {

Error webview_not_found(const std::string& label) {
  return make_error("webview `" + label + "` not found");
}

Error setup_failed(const Error& error) {
  return make_error("Failed to setup app: " + error.message);
}

}  // namespace

App::App(platform::Platform& platform, config::AppContext context, AppHooks hooks,
         std::string invoke_key, Environment environment)
    : m_platform(platform),
      m_context(std::move(context)),
      m_hooks(std::move(hooks)),
      m_invoke_key(std::move(invoke_key)),
      m_environment(std::move(environment)),
      m_channel_data(std::make_shared<bridge::ChannelDataQueue>()),
      m_script_batches(
          {[this](std::function<void()> task) { return m_platform.post(std::move(task)); },
           [this] { return m_platform.posted(); },
           [this](const std::string& label, const std::string& script) {
             if (auto webview = m_webviews.get(label))
               webview->evaluate_script(script);
           }}) {
  m_link->app = this;
  bridge::CommandChannel::Host host;
  host.invoke_key = m_invoke_key;
  host.permissions = &m_context.permissions;
  host.modules = &m_modules;
  host.labels = [this](platform::WebViewId id) -> std::optional<bridge::WebViewLabels> {
    auto webview = m_webviews.find_native(id);
    if (!webview)
      return std::nullopt;
    return bridge::WebViewLabels{webview->label(), webview->window_label(),
                                 m_events->current_page(webview->label())};
  };
  // Answers on the message transport may come from a worker after the application is gone.
  host.evaluate = script_sink();
  m_channel = std::make_unique<bridge::CommandChannel>(std::move(host));
  bridge::EventHub::Host event_host;
  event_host.webviews = [this] {
    std::vector<std::string> labels;
    for (const auto& webview : m_webviews.all())
      labels.push_back(webview->label());
    return labels;
  };
  // Deliveries join the batch queued last for their web view while nothing else was posted.
  event_host.evaluate = [this](const std::string& label,
                               const std::string& script) -> Result<void> {
    if (!m_webviews.contains(label))
      return webview_not_found(label);
    if (!m_script_batches.request(label, script))
      return make_error(platform::kLoopEndedError);
    return {};
  };
  m_events = std::make_unique<bridge::EventHub>(std::move(event_host));
  m_menus = shell::MenuEngine::create(
      m_platform,
      [this](std::function<void()> task) { return run_on_main_thread(std::move(task)); },
      m_context.config.product_name.value_or(m_context.package.name));
  m_menus->set_window_alive([this](const std::string& label) { return m_windows.contains(label); });
  m_platform.set_delegate(this);
}

App::~App() {
  {
    std::unique_lock lock(m_link->mutex);
    m_link->app = nullptr;
  }
  // Asynchronous commands still running may reach back into the application. Those waiting for
  // the main thread are told that the loop has ended: this thread, the main one, is busy here.
  m_stopping.store(true);
  m_modules.wait_for_tasks();
  m_menus->detach();
  m_platform.set_delegate(nullptr);
}

Result<void> App::start(std::vector<std::unique_ptr<Module>> before_shared_state,
                        std::unique_ptr<Module> after_shared_state) {
  // Activations become menu events first; then the default menu is built and installed.
  m_menus->attach([this](const std::string& id) { deliver(run_event::MenuEvent{id}); });
  auto menu = m_menus->create_default(m_context);
  if (!menu)
    return menu.take_error();
  if (auto installed = m_menus->set_application_menu(*menu); !installed)
    return installed.take_error();
  for (auto& module : before_shared_state)
    m_modules.add(std::move(module));
  // Shared state (environment snapshot, file-system scopes, channel-data queue) lives in the
  // App and its modules; the channel-data module comes after it.
  if (after_shared_state)
    m_modules.add(std::move(after_shared_state));
  return m_modules.initialize_all(*this);
}

Result<int> App::run() {
  const int code = m_platform.run();
  if (m_fatal_error)
    return *m_fatal_error;
  deliver(run_event::Exit{});
  m_resources.clear();
  for (const auto& window : m_windows.all())
    window->resources().clear();
  for (const auto& webview : m_webviews.all())
    webview->resources().clear();
  return code;
}

void App::fail(Error error) {
  if (m_fatal_error)
    return;
  m_fatal_error = std::move(error);
  m_exit_decided = true;
  m_platform.quit(101);
}

void App::deliver(const RunEvent& event) {
  m_modules.deliver(*this, event);
  if (m_hooks.run_handler)
    m_hooks.run_handler(*this, event);
}

bool App::automation_requested() {
  const char* value = std::getenv("ORRIN_WEBVIEW_AUTOMATION");
  return value && std::string_view(value) == "true";
}

// ---- Windows ----------------------------------------------------------------------------------

Result<std::shared_ptr<shell::Window>> App::create_window(const config::WindowConfig& record) {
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
        on_window_happening(happened, happening);
      });
  if (!window)
    return window.take_error();
  m_windows.add(*window);
  // The listener that turns the window's happenings into the shell's events for pages.
  (*window)->add_listener([this, label = record.label](const shell::WindowHappening& happening) {
    emit_window_event(label, happening);
  });

  platform::WebViewOptions options;
  options.url = shell::page_url_for(record.url);
  options.init_scripts = bridge::init_scripts({&record, m_invoke_key, record.label, record.label});
  options.application_id = m_context.config.identifier;
  options.failed_load_page =
      [name = m_context.config.product_name.value_or(m_context.package.name)](
          platform::LoadFailure failure) { return shell::failed_load_page(name, failure); };
  options.automation = automation_requested();
  options.user_agent = record.user_agent;
  options.data_directory = record.data_directory;
  options.incognito = record.incognito;
  options.javascript_disabled = record.javascript_disabled;
  options.drag_drop_enabled = record.drag_drop_enabled;
  options.accept_first_mouse = record.accept_first_mouse;
  auto webview = shell::WebView::create(m_platform, (*window)->platform_window(), record.label,
                                        record.label, std::move(options), webview_handlers());
  if (!webview) {
    // Dropping the last hold on the window closes it without a Destroyed happening.
    m_windows.remove(record.label);
    return webview.take_error();
  }
  m_webviews.add(*webview);
  (*window)->add_webview(*webview);
  emit_shell_event(bridge::protocol::kWebviewCreatedEvent,
                   dump_json(Json{{"label", (*webview)->label()}}), bridge::Recipients::all());
  emit_shell_event(bridge::protocol::kWindowCreatedEvent, dump_json(Json{{"label", record.label}}),
                   bridge::Recipients::all());
  return window;
}

void App::destroy_window(const std::string& label) {
  if (auto window = m_windows.get(label))
    window->close();
}

std::optional<shell::WindowFacts> App::window_facts(const std::string& label) const {
  auto window = m_windows.get(label);
  return window ? window->facts() : std::nullopt;
}

Result<void> App::run_on_main_thread(std::function<void()> task) {
  if (m_platform.is_main_thread()) {
    task();
    return {};
  }
  // The main thread may be waiting for the registry's lock to deliver a run event or dispatch a
  // command; waiting for it here, under that lock, would stop both threads for good. Caught in
  // every build, not only in debug ones, because the alternative is a hang.
  if (ModuleRegistry::held_by_this_thread()) {
    constexpr const char* kRefusal =
        "refused to wait for the main thread while holding the module registry's lock";
    log::error(kRefusal);
    return make_error(kRefusal);
  }
  // The posted task and this thread agree on one phase under a lock. If the loop drops the task
  // without running it, the last copy of `state` goes with it and marks it dropped. If the
  // application is being taken apart while the task still waits in the queue, this thread gives
  // up and marks it abandoned, so that a later run cannot reach the caller's finished frame.
  enum class Phase { Pending, Running, Done, Dropped, Abandoned };
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Pending;
    void set(Phase next) {
      std::lock_guard lock(mutex);
      phase = next;
      changed.notify_all();
    }
  };
  struct DropGuard {
    std::shared_ptr<State> state;
    ~DropGuard() {
      if (!state)
        return;
      std::lock_guard lock(state->mutex);
      if (state->phase == Phase::Pending) {
        state->phase = Phase::Dropped;
        state->changed.notify_all();
      }
    }
  };
  auto state = std::make_shared<State>();
  auto guard = std::make_shared<DropGuard>();
  guard->state = state;
  bool posted = m_platform.post([guard, task = std::move(task)] {
    auto& shared = *guard->state;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.phase != Phase::Pending)
        return;
      shared.phase = Phase::Running;
    }
    task();
    shared.set(Phase::Done);
  });
  guard.reset();
  const Error ended = make_error(platform::kLoopEndedError);
  if (!posted)
    return ended;
  std::unique_lock lock(state->mutex);
  while (true) {
    if (state->phase == Phase::Done)
      return {};
    if (state->phase == Phase::Dropped)
      return ended;
    if (state->phase == Phase::Pending && m_stopping.load()) {
      state->phase = Phase::Abandoned;
      return ended;
    }
    // Woken by the task; the timeout only notices an application that stops meanwhile.
    state->changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void App::post_to_main_thread(std::function<void(bool running)> task) {
  // Whichever comes first, the run or the last copy of the posted task going away, calls it.
  struct Once {
    std::function<void(bool)> task;
    void run(bool running) {
      if (auto f = std::exchange(task, nullptr))
        f(running);
    }
    ~Once() { run(false); }
  };
  auto once = std::make_shared<Once>();
  once->task = std::move(task);
  if (m_platform.is_main_thread()) {
    once->run(!m_stopping.load());
    return;
  }
  // Holds the link, not the application: a task that outlives it finds no application and is
  // told so. The destructor runs on the main thread, so the task cannot race with it.
  (void)m_platform.post([link = m_link, once] {
    App* app = nullptr;
    {
      std::shared_lock lock(link->mutex);
      app = link->app;
    }
    once->run(app && !app->m_stopping.load());
  });
}

// ---- Happenings -------------------------------------------------------------------------------

void App::on_launch_finished() {
  // Setup runs inside the ready event, before the modules see it.
  for (const auto& record : m_context.config.app.windows) {
    if (!record.create)
      continue;
    if (auto window = create_window(record); !window) {
      fail(setup_failed(window.error()));
      return;
    }
  }
  if (m_hooks.setup) {
    if (auto result = m_hooks.setup(*this); !result) {
      fail(setup_failed(result.error()));
      return;
    }
  }
  deliver(run_event::Ready{});
}

void App::on_resumed() {
  deliver(run_event::Resumed{});
}
void App::on_main_events_cleared() {
  deliver(run_event::MainEventsCleared{});
}

void App::on_terminate_requested() {
  // Quitting goes straight to the exit event: no close request, no exit request.
  m_exit_decided = true;
  m_platform.quit(0);
}

void App::on_reopen(bool has_visible_windows) {
  deliver(run_event::Reopen{has_visible_windows});
}

void App::on_open_urls(const std::vector<std::string>& urls) {
  deliver(run_event::Opened{urls});
}

void App::on_window_happening(shell::Window& window, const shell::WindowHappening& happening) {
  const std::string label = window.label();
  if (auto* close = std::get_if<shell::happening::CloseRequested>(&happening)) {
    // The close protocol: listeners first (a page listener may answer prevent), then the run
    // event with the same reply channel, read without waiting.
    window.notify_listeners(happening);
    deliver(run_event::WindowEvent{label, happening});
    if (!close->reply->prevented())
      destroy_window(label);
    return;
  }
  deliver(run_event::WindowEvent{label, happening});
  window.notify_listeners(happening);
  if (std::holds_alternative<shell::happening::Destroyed>(happening))
    destroyed(label);
}

void App::destroyed(const std::string& label) {
  auto removed = m_windows.remove(label);
  if (!removed)
    return;
  // A closed web view's listeners can never be called again; a listen of its page still on the
  // way records nothing.
  for (const auto& webview : removed->webviews()) {
    m_webviews.remove(webview->label());
    m_events->webview_closed(webview->label());
  }
  if (!m_windows.empty() || m_exit_decided)
    return;
  auto reply = std::make_shared<shell::PreventSignal>();
  deliver(run_event::ExitRequested{std::nullopt, reply});
  if (reply->prevented())
    return;
  m_exit_decided = true;
  m_platform.quit(0);
}

// ---- Events ---------------------------------------------------------------------------------

void App::emit_shell_event(std::string_view name, const std::string& payload,
                           const bridge::Recipients& recipients) {
  if (auto emitted = m_events->emit(std::string(name), payload, recipients); !emitted)
    log::warning("failed to emit " + std::string(name) + ": " + emitted.error().message);
}

void App::emit_window_event(const std::string& label, const shell::WindowHappening& happening) {
  namespace h = shell::happening;
  namespace p = bridge::protocol;
  const auto to_window = bridge::Recipients::window(label);
  std::visit(
      [&](const auto& what) {
        using T = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<T, h::Resized>) {
          emit_shell_event(p::kResizeEvent, dump_json(shell::size_json(what.size)), to_window);
        } else if constexpr (std::is_same_v<T, h::Moved>) {
          emit_shell_event(p::kMoveEvent, dump_json(shell::position_json(what.position)),
                           to_window);
        } else if constexpr (std::is_same_v<T, h::CloseRequested>) {
          // A page that listens for the close request on this window takes the decision over:
          // the window stays until the page closes it. The event goes out either way.
          const bool page_decides = m_events->has_page_listener(
              std::string(p::kCloseRequestedEvent), [&](const bridge::EventTarget& target) {
                using Kind = bridge::EventTarget::Kind;
                return (target.kind == Kind::Window || target.kind == Kind::WebviewWindow) &&
                       target.label == label;
              });
          if (page_decides)
            what.reply->prevent();
          emit_shell_event(p::kCloseRequestedEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::Destroyed>) {
          emit_shell_event(p::kDestroyedEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::Focused>) {
          emit_shell_event(what.focused ? p::kFocusEvent : p::kBlurEvent, "null", to_window);
        } else if constexpr (std::is_same_v<T, h::ScaleFactorChanged>) {
          OrderedJson json;
          json["scaleFactor"] = what.scale_factor;
          json["size"] = shell::size_json(what.inner_size);
          emit_shell_event(p::kScaleChangeEvent, dump_json(json), to_window);
        } else if constexpr (std::is_same_v<T, h::ThemeChanged>) {
          emit_shell_event(p::kThemeChangedEvent, dump_json(shell::theme_json(what.theme)),
                           to_window);
        }
      },
      happening);
}

Result<void> App::request_script(const std::string& webview_label, const std::string& script) {
  if (!m_webviews.contains(webview_label))
    return webview_not_found(webview_label);
  auto run = [this, webview_label, script] {
    if (auto webview = m_webviews.get(webview_label))
      webview->evaluate_script(script);
  };
  if (!m_platform.post(std::move(run)))
    return make_error(platform::kLoopEndedError);
  return {};
}

// ---- Web views --------------------------------------------------------------------------------

shell::WebView::Handlers App::webview_handlers() {
  shell::WebView::Handlers handlers;
  handlers.schemes.emplace_back(bridge::protocol::kAppScheme,
                                shell::asset_scheme_handler(m_context.assets));
  handlers.schemes.emplace_back(
      bridge::protocol::kIpcScheme, [this](shell::WebView& webview, platform::SchemeRequest request,
                                           std::unique_ptr<platform::SchemeResponder> responder) {
        m_channel->on_scheme_request(webview.native_id(), std::move(request), std::move(responder));
      });
  handlers.messages = [this](shell::WebView& webview, const std::string& text,
                             const std::string& frame_url) {
    m_channel->on_script_message(webview.native_id(), text, frame_url);
  };
  // The page that listened is gone: its listeners no longer decide whether the window closes.
  handlers.committed = [this](shell::WebView& webview) {
    m_events->page_committed(webview.label());
  };
  return handlers;
}

bridge::ScriptSink App::script_sink() const {
  return [link = m_link](const std::string& webview_label, const std::string& script) {
    std::shared_lock lock(link->mutex);
    if (link->app)
      link->app->evaluate_script(webview_label, script);
  };
}

void App::evaluate_script(const std::string& webview_label, const std::string& script) {
  // Posted even from the main thread, so that answers keep their order behind earlier posts.
  // Answers to a web view or loop that is gone are dropped.
  (void)request_script(webview_label, script);
}

}  // namespace cadenzo::app
