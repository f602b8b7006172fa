#include "app/app.hpp"

#include <cstdlib>
#include <utility>

#include "base/log.hpp"
#include "base/startup_trace.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/protocol.hpp"
#include "shell/asset_scheme.hpp"

namespace cadenzo::app {
namespace {

Error setup_failed(const Error& error) {
  return make_error("Failed to setup app: " + error.message);
}

// ORRIN_WEBVIEW_AUTOMATION=true opens web contexts to WebDriver. Read once, at start-up.
bool automation_requested() {
  const char* value = std::getenv("ORRIN_WEBVIEW_AUTOMATION");
  return value && std::string_view(value) == "true";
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
      m_main_thread(platform),
      m_scripts(m_main_thread, platform, m_webviews) {
  // Deliveries join the batch queued last for their web view while nothing else was posted.
  m_events = std::make_unique<bridge::EventHub>(m_scripts);

  const std::string application_name =
      m_context.config.product_name.value_or(m_context.package.name);
  m_menus = shell::MenuEngine::create(m_platform, application_name);
  m_menus->set_window_alive([this](const std::string& label) { return m_windows.contains(label); });

  // The channel asks this object who sent a request, and the window service hands it run events
  // and asks it for web-view handlers (private bases: only the class itself can hand them out).
  const bridge::CommandChannel::Senders& senders = *this;
  WindowService::Owner& owner = *this;
  // Answers on the message transport may come from a worker after the application is gone.
  m_channel = std::make_unique<bridge::CommandChannel>(m_invoke_key, m_context.permissions,
                                                       m_modules, senders, m_scripts.sink());

  m_window_service = std::make_unique<WindowService>(
      m_platform, m_windows, m_webviews, *m_events, *m_menus,
      WindowService::WebViewSettings{m_invoke_key, m_context.config.identifier, application_name,
                                     automation_requested(), m_hooks.init_scripts},
      owner);

  m_platform.set_delegate(this);
}

App::~App() {
  // From here on, work bound to the application is told that it has gone when its turn comes,
  // and scripts for its web views are dropped. Asynchronous commands still running may reach back
  // into the application: they are waited for, and what they hand to the main thread from now on
  // is told that the application has gone.
  m_main_thread.end();
  m_modules.wait_for_tasks();
  m_menus->detach();
  m_platform.set_delegate(nullptr);
}

Result<void> App::start(std::vector<std::unique_ptr<Module>> command_modules,
                        std::unique_ptr<Module> channel_data_module) {
  // Activations become menu events first; then the default menu is built and installed.
  m_menus->attach([this](const std::string& id) { deliver(run_event::MenuEvent{id}); });
  auto menu = m_menus->create_default(m_context);
  if (!menu)
    return menu.take_error();
  if (auto installed = m_menus->set_application_menu(*menu); !installed)
    return installed.take_error();
  startup_trace::mark("menu bar made");
  for (auto& module : command_modules)
    m_modules.add(std::move(module));
  // The state modules share (the environment snapshot, the channel-data queue) is the App's,
  // made with it; the channel-data module, which serves that queue to pages, comes last.
  if (channel_data_module)
    m_modules.add(std::move(channel_data_module));
  return m_modules.initialize_all();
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
  m_window_service->exit(101);
}

void App::deliver(const RunEvent& event) {
  m_modules.deliver(event);
  if (m_hooks.run_handler)
    m_hooks.run_handler(*this, event);
}

// ---- Happenings -------------------------------------------------------------------------------

void App::on_launch_finished() {
  startup_trace::mark("loop started");
  // Setup runs inside the ready event, before the modules see it.
  for (const auto& record : m_context.config.app.windows) {
    if (!record.create)
      continue;
    if (auto window = m_window_service->create(record); !window) {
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
  startup_trace::mark("ready delivered");
}

void App::on_resumed() {
  deliver(run_event::Resumed{});
}
void App::on_main_events_cleared() {
  deliver(run_event::MainEventsCleared{});
}

void App::on_terminate_requested() {
  // Quitting goes straight to the exit event: no close request, no exit request.
  m_window_service->exit(0);
}

void App::on_reopen(bool has_visible_windows) {
  deliver(run_event::Reopen{has_visible_windows});
}

void App::on_open_urls(const std::vector<std::string>& urls) {
  deliver(run_event::Opened{urls});
}

// ---- Web views --------------------------------------------------------------------------------

std::optional<bridge::WebViewLabels> App::labels(platform::WebViewId id) const {
  auto webview = m_webviews.find_native(id);
  if (!webview)
    return std::nullopt;
  return bridge::WebViewLabels{webview->label(), webview->window_label(),
                               m_events->current_page(webview->label())};
}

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

}  // namespace cadenzo::app
