// cadenzo on the GTK layer with the window's URL swapped for the one given, for end-to-end
// tests against a local server. The shipped program keeps its compiled-in record.
//
//   cadenzo_gtk_test_app URL [INVOKE_KEY [URL_TO_OPEN...]]
//
// Prints one line per notable happening on standard output: "ready ...", "close-requested",
// "destroyed", "exit", "reopen visible=BOOL", "opened URL...", "window-command NAME",
// "webview-command NAME [ARGS]".
//
// SIGUSR2 plays the network going down and coming back (GNetworkMonitor's "network-changed" with
// false, then true); SIGWINCH plays a change that leaves the network up (true only). SIGUSR1 is
// JavaScriptCore's.
//
// With CADENZO_TEST_SINGLE_INSTANCE=1 in the environment, the app claims the configured
// identifier on the session bus as the shipped program does: a second launch hands over its
// URLs to open (or asks the first to present itself) and ends with status 0.
//
// Besides the compiled-in front end, the app's own scheme serves the test pages
// (orrin://localhost/bridge.html and others), and window main may run a small `test` module and
// the start_dragging and set_webview_zoom commands, which print a line each time they arrive. The
// environment may ask for more:
//   CADENZO_TEST_ZOOM_HOTKEYS=1           window main has zoom keys
//   CADENZO_TEST_JAVASCRIPT_DISABLED=1    window main's page scripts are off
//   CADENZO_TEST_EVALUATE=SCRIPT          SCRIPT is evaluated in window main's page at setup
//   CADENZO_TEST_INIT_SCRIPT=SCRIPT       every page of window main runs SCRIPT at its start,
//                                         after the bridge's scripts and before any other
//   CADENZO_TEST_LOG=1                    every log line is printed as "log LINE"
//   CADENZO_TEST_SANDBOX=1 or 0           web content in the engine's sandbox or not, whatever the
//                                         build says
//   CADENZO_TEST_REQUIRE_SANDBOX=1        start as a build that requires the sandbox would
//   CADENZO_TEST_CACHE_MODEL=MODEL        the engine's cache model: viewer, document-browser or
//                                         web-browser (to compare them)

#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/entry.hpp"
#include "base/embedded_file.hpp"
#include "base/log.hpp"
#include "base/startup_trace.hpp"
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/protocol.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_signals.hpp"

using namespace cadenzo;

namespace cadenzo::embedded {
std::span<const EmbeddedFile> test_front_end_files();
}  // namespace cadenzo::embedded

namespace {

bool env_is(const char* name, const std::string& value) {
  const char* set = std::getenv(name);
  return set && set == value;
}

// The menu bar at the top of the first window that has one; null when none has.
GtkWidget* first_menu_bar() {
  GtkWidget* bar = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t && !bar; t = t->next) {
    GtkWidget* box = GTK_IS_WINDOW(t->data) ? gtk_bin_get_child(GTK_BIN(t->data)) : nullptr;
    if (!box || !GTK_IS_BOX(box))
      continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    if (children && GTK_IS_MENU_BAR(children->data))
      bar = GTK_WIDGET(children->data);
    g_list_free(children);
  }
  g_list_free(toplevels);
  return bar;
}

// The titles of that menu bar, comma-separated.
std::string menu_bar_titles() {
  std::string out;
  GtkWidget* bar = first_menu_bar();
  if (!bar)
    return out;
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* i = items; i; i = i->next) {
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
    out += (out.empty() ? "" : ",") + std::string(label ? label : "");
  }
  g_list_free(items);
  return out;
}

// The label of a menu item: its own, or the one in its box beside an icon; "-" for a separator.
std::string item_label(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item))
    return "-";
  if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
    return label;
  return "";
}

// The labels of the entries `shell` shows (hidden ones left out).
Json shown_labels(GtkWidget* shell) {
  Json labels = Json::array();
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* i = items; i; i = i->next)
    if (gtk_widget_get_visible(GTK_WIDGET(i->data)))
      labels.push_back(item_label(GTK_WIDGET(i->data)));
  g_list_free(items);
  return labels;
}

// What that menu bar draws: each title, whether it can be opened, and the entries of its menu.
Json menu_bar_entries() {
  Json out = Json::array();
  GtkWidget* bar = first_menu_bar();
  if (!bar)
    return out;
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* i = items; i; i = i->next) {
    GtkWidget* item = GTK_WIDGET(i->data);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    out.push_back({{"title", item_label(item)},
                   {"enabled", static_cast<bool>(gtk_widget_get_sensitive(item))},
                   {"entries", submenu ? shown_labels(submenu) : Json::array()}});
  }
  g_list_free(items);
  return out;
}

// The menus on screen now (the menu bar's open menus and context menus), each as its labels.
Json open_menus() {
  Json out = Json::array();
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    GtkWidget* child = GTK_IS_WINDOW(t->data) ? gtk_bin_get_child(GTK_BIN(t->data)) : nullptr;
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(t->data)))
      out.push_back(shown_labels(child));
  }
  g_list_free(toplevels);
  return out;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Echoes what arrived, so that pages can check how the bridge encoded it; and, for the
// benchmark, emits or evaluates many times from a worker.
class TestModule final : public app::Module {
 public:
  TestModule(bridge::EventHub& events, bridge::PageScripts& scripts,
             bridge::MainThread& main_thread,
             std::shared_ptr<bridge::ChannelDataQueue> channel_data)
      : m_events(events),
        m_scripts(scripts),
        m_main_thread(main_thread),
        m_channel_data(std::move(channel_data)) {}
  std::string_view name() const override { return "test"; }
  std::vector<bridge::Command> commands() override {
    return {
        // Emits `event` `count` times to everyone, with the emission's number as payload.
        bridge::Command::async(
            "emit_many", bridge::answering([this](bridge::Invocation& invocation) -> Result<int> {
              bridge::Args args(invocation, "emit_many");
              TRY_ASSIGN(event, args.required<std::string>("event"));
              TRY_ASSIGN(count, args.required<int>("count"));
              for (int i = 0; i < count; ++i)
                TRY(m_events.emit(event, std::to_string(i), bridge::Recipients::all()));
              return count;
            })),
        // The engine's floor for the same number of deliveries: `count` evaluations of a call of
        // the page's function `__benchFloor`.
        bridge::Command::async(
            "eval_many", bridge::answering([this](bridge::Invocation& invocation) -> Result<int> {
              TRY_ASSIGN(count, bridge::Args(invocation, "eval_many").required<int>("count"));
              for (int i = 0; i < count; ++i)
                m_scripts.evaluate(invocation.webview_label,
                                   "window.__benchFloor(" + std::to_string(i) + ")");
              return count;
            })),
        // What the engine alone costs for the script that delivers an emission: `count`
        // evaluations of the emit script of `event` for the listener ids `ids`, without the
        // event registry.
        bridge::Command::async(
            "eval_emit_many",
            bridge::answering([this](bridge::Invocation& invocation) -> Result<int> {
              bridge::Args args(invocation, "eval_emit_many");
              TRY_ASSIGN(event, args.required<std::string>("event"));
              TRY_ASSIGN(ids, args.required<std::vector<std::uint32_t>>("ids"));
              TRY_ASSIGN(count, args.required<int>("count"));
              for (int i = 0; i < count; ++i)
                m_scripts.evaluate(invocation.webview_label,
                                   bridge::protocol::emit_script(event, std::to_string(i), ids));
              return count;
            })),
        // For the listener benchmark: emits `events` in turns, `perSecond` emissions a second
        // with the emission's number as payload, from this worker until the app exits. Answers
        // at once; a second call only answers.
        bridge::Command::async(
            "emit_steadily", [this](bridge::Invocation& invocation) { emit_steadily(invocation); }),
        // For the listener benchmark: the page listeners the app holds, the ids an emission of
        // `event` to everyone hands to the calling page, and the length of the script that
        // carries them.
        bridge::Command::sync(
            "page_listeners",
            bridge::answering([this](bridge::Invocation& invocation) -> Result<Json> {
              TRY_ASSIGN(event,
                         bridge::Args(invocation, "page_listeners").required<std::string>("event"));
              auto& events = m_events;
              const auto ids = events.page_listener_ids(invocation.webview_label, event);
              return Json{{"registry", events.page_listener_count()},
                          {"ids", ids.size()},
                          {"scriptBytes", bridge::protocol::emit_script(event, "0", ids).size()}};
            })),
        bridge::Command::sync("echo", &echo),
        bridge::Command::sync("menu_bar",
                              [](bridge::Invocation& invocation) {
                                invocation.responder->resolve(menu_bar_titles());
                              }),
        main_thread_read("menu_bar_entries", &menu_bar_entries),
        main_thread_read("open_menus", &open_menus),
        // Answers a raw body with the same bytes, for the payload benchmark.
        bridge::Command::sync("echo_raw",
                              [](bridge::Invocation& invocation) {
                                auto* bytes = std::get_if<bridge::Bytes>(&invocation.body);
                                if (!bytes)
                                  return invocation.responder->reject("expected a raw body");
                                invocation.responder->resolve_bytes(std::move(*bytes));
                              }),
        // Sends `count` messages of `size` bytes (each byte its message's number) over the
        // channel `onEvent`, for the soak benchmark.
        bridge::Command::async(
            "channel_bytes",
            bridge::answering([this](bridge::Invocation& invocation) -> Result<int> {
              bridge::Args args(invocation, "channel_bytes");
              TRY_ASSIGN(value, args.required<std::string>("onEvent"));
              TRY_ASSIGN(id, bridge::parse_channel_value(value));
              TRY_ASSIGN(size, args.required<std::size_t>("size"));
              TRY_ASSIGN(count, args.required<int>("count"));
              bridge::Channel channel(id, invocation.webview_label, m_channel_data,
                                      m_scripts.sink());
              for (int i = 0; i < count; ++i)
                channel.send_bytes(bridge::Bytes(size, static_cast<std::uint8_t>(i)));
              return count;
            })),
        bridge::Command::sync(
            "fail", [](bridge::Invocation& invocation) { invocation.responder->reject("boom"); }),
        bridge::Command::sync("raw", [](bridge::Invocation& invocation) {
          invocation.responder->resolve_bytes({1, 2, 255});
        })};
  }

  void on_event(const app::RunEvent& event) override {
    if (std::holds_alternative<app::run_event::Exit>(event))
      m_exiting.store(true);
  }

 private:
  // A command answered on the main thread, where the widgets live, with what `read` gives.
  bridge::Command main_thread_read(std::string name, Json (*read)()) {
    return bridge::Command::async(std::move(name), [this, read](bridge::Invocation& invocation) {
      m_main_thread.post([responder = invocation.responder, read](bool running) {
        if (!running)
          return responder->reject("the loop has ended");
        responder->resolve(read());
      });
    });
  }

  bridge::EventHub& m_events;
  bridge::PageScripts& m_scripts;
  bridge::MainThread& m_main_thread;
  const std::shared_ptr<bridge::ChannelDataQueue> m_channel_data;
  std::atomic<bool> m_emitting{false};
  std::atomic<bool> m_exiting{false};

  void emit_steadily(bridge::Invocation& invocation) {
    bridge::Args args(invocation, "emit_steadily");
    auto events = args.required<std::vector<std::string>>("events");
    if (!events)
      return invocation.responder->reject(events.error().message);
    auto per_second = args.required<unsigned>("perSecond");
    if (!per_second)
      return invocation.responder->reject(per_second.error().message);
    if (events->empty() || *per_second == 0)
      return invocation.responder->reject("nothing to emit");
    invocation.responder->resolve(nullptr);
    if (m_emitting.exchange(true))
      return;
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / *per_second;
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; !m_exiting.load(); ++n) {
      // A failure (no page listening yet, a page on its way) is the page's business.
      (void)m_events.emit((*events)[n % events->size()], std::to_string(n),
                          bridge::Recipients::all());
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  static void echo(bridge::Invocation& invocation) {
    const std::string* type = bridge::find_header(invocation.headers, "Content-Type");
    Json answer = {{"type", type ? *type : "<none>"}};
    if (const std::string* extra = bridge::find_header(invocation.headers, "X-Cadenzo-Test"))
      answer["header"] = *extra;
    if (auto* json = std::get_if<Json>(&invocation.body))
      answer["json"] = *json;
    else
      answer["raw"] = std::get<bridge::Bytes>(invocation.body);
    invocation.responder->resolve(answer);
  }
};

// A core module with some of its commands watched: each command named in `printed` prints a line
// with its arguments (unless there are none) when it arrives; a printed command the module does not
// have, granted only to this test app, then answers null.
class PrintingModule final : public app::Module {
 public:
  PrintingModule(std::unique_ptr<app::Module> module, std::vector<std::string> printed)
      : m_module(std::move(module)), m_printed(std::move(printed)) {}
  std::string_view name() const override { return m_module->name(); }
  Result<void> initialize() override { return m_module->initialize(); }
  void on_event(const app::RunEvent& event) override { m_module->on_event(event); }
  std::vector<bridge::Command> commands() override {
    auto table = m_module->commands();
    for (const auto& name : m_printed) {
      auto row = std::find_if(table.begin(), table.end(),
                              [&](const bridge::Command& c) { return c.name == name; });
      if (row == table.end()) {
        table.push_back(bridge::Command::sync(
            name, [](bridge::Invocation& invocation) { invocation.responder->resolve(nullptr); }));
        row = table.end() - 1;
      }
      row->handler = [this, inner = row->handler](bridge::Invocation& invocation) {
        std::string line = std::string(m_module->name()) + "-command " + invocation.command;
        if (auto* json = std::get_if<Json>(&invocation.body); json && !json->empty())
          line += " " + dump_json(*json);
        say(line);
        inner(invocation);
      };
    }
    return table;
  }

 private:
  std::unique_ptr<app::Module> m_module;
  std::vector<std::string> m_printed;
};

// The test pages, and for the payload benchmark's floor blobs of zeros (/blob-SIZE, SIZE in bytes)
// that the asset scheme answers like any file. The blobs live in zero-filled memory that costs
// nothing until a page asks for one.
std::span<const EmbeddedFile> test_assets() {
  static std::uint8_t zeros[16 << 20];
  static const std::vector<EmbeddedFile> files = [] {
    std::vector<EmbeddedFile> all(embedded::test_front_end_files().begin(),
                                  embedded::test_front_end_files().end());
    for (std::string_view key : {"/blob-1024", "/blob-65536", "/blob-1048576", "/blob-16777216"}) {
      const std::size_t size = std::stoul(std::string(key.substr(6)));
      all.push_back({key, std::span<const std::uint8_t>(zeros, size), size, false});
    }
    return all;
  }();
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  startup_trace::mark("main");
  platform::gtk::TerminationSignals::install();
  if (argc < 2) {
    std::fprintf(stderr, "usage: cadenzo_gtk_test_app URL\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::string invoke_key = argc > 2 ? argv[2] : "";
  std::unique_ptr<platform::gtk::ApplicationInstance> instance;
  if (const char* single = std::getenv("CADENZO_TEST_SINGLE_INSTANCE"); single && *single == '1') {
    instance = platform::gtk::ApplicationInstance::claim(config::app_config().identifier);
    if (instance->is_remote()) {
      instance->forward(std::vector<std::string>(argv + std::min(argc, 3), argv + argc));
      return 0;
    }
  }
  auto platform = platform::gtk::GtkPlatform::create(
      argc, argv, std::move(instance),
      // 1 or 0 turns the sandbox on or off whatever the build says (benchmarks compare both).
      env_is("CADENZO_TEST_SANDBOX", "1") ||
          (build_settings::kSandbox && !env_is("CADENZO_TEST_SANDBOX", "0")),
      build_settings::kRequireSandbox || env_is("CADENZO_TEST_REQUIRE_SANDBOX", "1"));
  if (!platform) {
    std::fprintf(stderr, "%s\n", platform.error().message.c_str());
    return 1;
  }
  if (const char* model = std::getenv("CADENZO_TEST_CACHE_MODEL"))
    (*platform)->set_cache_model(
        std::string_view(model) == "viewer"             ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
        : std::string_view(model) == "document-browser" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                        : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  g_unix_signal_add(
      SIGUSR2,
      [](gpointer) -> gboolean {
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        g_signal_emit_by_name(monitor, "network-changed", FALSE);
        g_signal_emit_by_name(monitor, "network-changed", TRUE);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_unix_signal_add(
      SIGWINCH,
      [](gpointer) -> gboolean {
        g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  app::EntryOptions options;
  options.make_context = [url]() -> Result<config::AppContext> {
    auto context = config::build_compiled_in_context();
    if (!context)
      return context;
    auto& window = context->config.app.windows.front();
    window.url = {config::WebviewUrl::Kind::External, url};
    window.zoom_hotkeys_enabled = env_is("CADENZO_TEST_ZOOM_HOTKEYS", "1");
    window.javascript_disabled = env_is("CADENZO_TEST_JAVASCRIPT_DISABLED", "1");
    context->assets = config::AssetTable(test_assets());
    const config::GrantEntry local_main{{"main"}, {}, {config::Origin::Kind::Local, {}}, {}};
    for (const char* command :
         {"plugin:test|echo", "plugin:test|echo_raw", "plugin:test|channel_bytes",
          "plugin:test|fail", "plugin:test|raw", "plugin:test|emit_many", "plugin:test|eval_many",
          "plugin:test|eval_emit_many", "plugin:test|emit_steadily", "plugin:test|page_listeners",
          "plugin:test|menu_bar", "plugin:test|menu_bar_entries", "plugin:test|open_menus",
          "plugin:window|start_dragging", "plugin:webview|set_webview_zoom"})
      context->permissions.grant(command, local_main);
    return context;
  };
  if (!invoke_key.empty())
    options.make_invoke_key = [invoke_key]() -> Result<std::string> { return invoke_key; };
  if (env_is("CADENZO_TEST_LOG", "1"))
    log::set_sink([](log::Level, std::string_view line) { say("log " + std::string(line)); });
  if (const char* script = std::getenv("CADENZO_TEST_INIT_SCRIPT"))
    options.hooks.init_scripts.emplace_back(script);
  options.hooks.setup = [gtk = platform->get()](app::App& app) -> Result<void> {
    // What the About panel would add about the sandbox, decided with the first web view.
    if (env_is("CADENZO_TEST_ABOUT_NOTICE", "1"))
      say("about-notice " + gtk->sandbox_notice().value_or("none"));
    if (const char* script = std::getenv("CADENZO_TEST_EVALUATE"))
      app.scripts().evaluate("main", script);
    auto facts = app.window_facts("main");
    auto window = app.windows().get("main");
    auto state = window->platform_window().state();
    say("ready title=" + state->title + " inner=" + std::to_string(facts->inner_size.width) + "x" +
        std::to_string(facts->inner_size.height) +
        " windows=" + std::to_string(app.windows().all().size()));
    return {};
  };
  options.command_modules = [](app::App& app) {
    // The real core modules, with the drag and zoom commands of the window and web view
    // modules printed, and the test module last.
    auto modules = app::command_modules(app);
    for (auto& module : modules) {
      if (module->name() == "window")
        module = std::make_unique<PrintingModule>(
            std::move(module),
            std::vector<std::string>{"internal_toggle_maximize", "start_dragging"});
      else if (module->name() == "webview")
        module = std::make_unique<PrintingModule>(std::move(module),
                                                  std::vector<std::string>{"set_webview_zoom"});
    }
    modules.push_back(std::make_unique<TestModule>(app.events(), app.scripts(), app.main_thread(),
                                                   app.channel_data_queue()));
    return modules;
  };

  options.hooks.run_handler = [](app::App&, const app::RunEvent& event) {
    if (std::holds_alternative<app::run_event::Exit>(event))
      say("exit");
    if (auto* reopen = std::get_if<app::run_event::Reopen>(&event))
      say(std::string("reopen visible=") + (reopen->has_visible_windows ? "true" : "false"));
    if (auto* opened = std::get_if<app::run_event::Opened>(&event)) {
      std::string line = "opened";
      for (const auto& opened_url : opened->urls)
        line += " " + opened_url;
      say(line);
    }
    if (auto* window = std::get_if<app::run_event::WindowEvent>(&event)) {
      if (std::holds_alternative<shell::happening::CloseRequested>(window->happening))
        say("close-requested");
      if (std::holds_alternative<shell::happening::Destroyed>(window->happening))
        say("destroyed");
    }
  };
  return app::run_application(**platform, argc, argv, std::move(options));
}
