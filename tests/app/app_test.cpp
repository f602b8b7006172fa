// The application core on the headless platform: start-up order, window main, the close and
// exit protocols, happenings and window facts.

#include "app/app.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "platform/headless/headless_platform.hpp"

namespace cadenzo::app {
namespace {

using platform::headless::HeadlessPlatform;
namespace h = shell::happening;

std::string describe(const RunEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, run_event::Ready>)
          return "ready";
        if constexpr (std::is_same_v<T, run_event::ExitRequested>)
          return "exit-requested";
        if constexpr (std::is_same_v<T, run_event::Exit>)
          return "exit";
        if constexpr (std::is_same_v<T, run_event::Reopen>)
          return std::string("reopen:") + (e.has_visible_windows ? "visible" : "hidden");
        if constexpr (std::is_same_v<T, run_event::WindowEvent>) {
          return "window:" + e.label + ":" +
                 std::visit(
                     [](const auto& w) -> std::string {
                       using W = std::decay_t<decltype(w)>;
                       if constexpr (std::is_same_v<W, h::Resized>)
                         return "resized " + std::to_string(w.size.width) + "x" +
                                std::to_string(w.size.height);
                       if constexpr (std::is_same_v<W, h::Moved>)
                         return "moved " + std::to_string(w.position.x) + "," +
                                std::to_string(w.position.y);
                       if constexpr (std::is_same_v<W, h::CloseRequested>)
                         return "close-requested";
                       if constexpr (std::is_same_v<W, h::Destroyed>)
                         return "destroyed";
                       if constexpr (std::is_same_v<W, h::Focused>)
                         return w.focused ? "focus" : "blur";
                       if constexpr (std::is_same_v<W, h::ScaleFactorChanged>)
                         return "scale " + std::to_string(w.scale_factor).substr(0, 3) + " " +
                                std::to_string(w.inner_size.width) + "x" +
                                std::to_string(w.inner_size.height);
                       if constexpr (std::is_same_v<W, h::ThemeChanged>)
                         return w.theme == platform::Theme::Dark ? "theme dark" : "theme light";
                       return "?";
                     },
                     e.happening);
        }
        return "";  // loop bookkeeping events are not interesting here
      },
      event);
}

// Records initialisation and every interesting run event, tagged with its name.
class RecordingModule final : public Module {
 public:
  RecordingModule(std::string name, std::vector<std::string>& log, bool fail_init = false)
      : m_name(std::move(name)), m_log(log), m_fail_init(fail_init) {}
  std::string_view name() const override { return m_name; }
  Result<void> initialize() override {
    m_log.push_back("init " + m_name);
    if (m_fail_init)
      return make_error(m_name + " cannot start");
    return {};
  }
  void on_event(const RunEvent& event) override {
    if (auto text = describe(event); !text.empty())
      m_log.push_back(m_name + " " + text);
  }

 private:
  std::string m_name;
  std::vector<std::string>& m_log;
  bool m_fail_init;
};

// A resource that notes when it is released.
struct TracedResource : shell::Resource {
  TracedResource(std::vector<std::string>& into, std::string what)
      : log(into), name(std::move(what)) {}
  ~TracedResource() override { log.push_back("released " + name); }
  std::vector<std::string>& log;
  std::string name;
};

class AppTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> make_app(AppHooks hooks = {}, std::vector<bool> failing_inits = {}) {
    if (!hooks.run_handler) {
      hooks.run_handler = [this](App&, const RunEvent& event) {
        if (auto text = describe(event); !text.empty())
          log.push_back("handler " + text);
      };
    }
    auto app = std::make_unique<App>(platform, config::build_compiled_in_context().value(),
                                     std::move(hooks), "key", Environment{});
    std::vector<std::unique_ptr<Module>> modules;
    const char* names[] = {"path", "event", "window"};
    for (std::size_t i = 0; i < 3; ++i)
      modules.push_back(std::make_unique<RecordingModule>(
          names[i], log, i < failing_inits.size() && failing_inits[i]));
    start_result =
        app->start(std::move(modules), std::make_unique<RecordingModule>("channel", log));
    return app;
  }

  platform::WindowId main_id() {
    auto ids = platform.window_ids();
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? 0 : ids.front();
  }

  std::vector<std::string> entries_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& entry : log)
      if (entry.starts_with(prefix))
        out.push_back(entry);
    return out;
  }

  HeadlessPlatform platform;
  std::vector<std::string> log;
  Result<void> start_result;
};

TEST_F(AppTest, ReadyCreatesExactlyWindowMainBeforeSetupHookAndModules) {
  AppHooks hooks;
  hooks.setup = [this](App& app) -> Result<void> {
    std::string labels;
    for (const auto& window : app.windows().all())
      labels += window->label() + ";";
    log.push_back("setup sees " + labels);
    return {};
  };
  auto app = make_app(std::move(hooks));
  ASSERT_TRUE(start_result.ok());
  EXPECT_EQ(entries_with("init"),
            (std::vector<std::string>{"init path", "init event", "init window", "init channel"}));
  platform.request_terminate();
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);

  auto first_ready = std::find(log.begin(), log.end(), "path ready");
  auto setup = std::find(log.begin(), log.end(), "setup sees main;");
  ASSERT_NE(setup, log.end());
  EXPECT_LT(setup, first_ready);
  EXPECT_EQ(entries_with("handler ready").size(), 1u);
  // Modules in registration order, then the application's handler.
  std::vector<std::string> ready;
  for (const auto& e : log)
    if (e.ends_with(" ready"))
      ready.push_back(e);
  EXPECT_EQ(ready, (std::vector<std::string>{"path ready", "event ready", "window ready",
                                             "channel ready", "handler ready"}));
  // Quitting goes straight to exit: no close request, no exit request.
  EXPECT_TRUE(entries_with("handler exit-requested").empty());
  EXPECT_EQ(entries_with("handler exit").size(), 1u);
}

TEST_F(AppTest, FailingModuleInitialisationStopsStartUpBeforeAnyWindow) {
  auto app = make_app({}, {false, true, false});
  ASSERT_FALSE(start_result.ok());
  EXPECT_EQ(start_result.error().message, "event cannot start");
  EXPECT_EQ(entries_with("init"), (std::vector<std::string>{"init path", "init event"}));
  EXPECT_TRUE(platform.window_ids().empty());
}

TEST_F(AppTest, FailingSetupHookStopsTheLoopWithTheSetupError) {
  AppHooks hooks;
  hooks.setup = [](App&) -> Result<void> { return make_error("no disk"); };
  auto app = make_app(std::move(hooks));
  auto result = app->run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Failed to setup app: no disk");
  EXPECT_TRUE(entries_with("handler ready").empty());
}

TEST_F(AppTest, ClosingMainDestroysItAndExitsWithZeroAfterExitEventAndClearedTables) {
  auto app = make_app();
  platform.post([&] {
    auto window = app->windows().get("main");
    ASSERT_TRUE(window);
    window->add_listener([this](const shell::WindowHappening& happening) {
      if (std::holds_alternative<h::CloseRequested>(happening))
        log.push_back("listener close");
      if (std::holds_alternative<h::Destroyed>(happening))
        log.push_back("listener destroyed");
    });
    app->resources().add(std::make_shared<TracedResource>(log, "app resource"));
    app->webviews().get("main")->resources().add(
        std::make_shared<TracedResource>(log, "webview resource"));
    platform.click_close(main_id());
  });
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(app->windows().empty());
  EXPECT_TRUE(app->webviews().empty());

  std::vector<std::string> expected = {"listener close",
                                       "handler window:main:close-requested",
                                       "handler window:main:destroyed",
                                       "listener destroyed",
                                       "released webview resource",
                                       "handler exit-requested",
                                       "handler exit",
                                       "released app resource"};
  std::vector<std::string> seen;
  for (const auto& e : log)
    if (std::find(expected.begin(), expected.end(), e) != expected.end())
      seen.push_back(e);
  EXPECT_EQ(seen, expected);
}

TEST_F(AppTest, PreventAnswerKeepsTheWindowOpen) {
  auto app = make_app();
  platform.post([&] {
    app->windows().get("main")->add_listener([](const shell::WindowHappening& happening) {
      if (auto* close = std::get_if<h::CloseRequested>(&happening))
        close->reply->prevent();
    });
    platform.click_close(main_id());
    platform.post([&] {
      log.push_back(app->windows().contains("main") ? "still open" : "gone");
      platform.request_terminate();
    });
  });
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(entries_with("still open").size(), 1u);
  EXPECT_TRUE(entries_with("handler window:main:destroyed").empty());
  EXPECT_TRUE(entries_with("handler exit-requested").empty());
}

TEST_F(AppTest, PreventingExitRequestKeepsTheLoopRunning) {
  AppHooks hooks;
  hooks.run_handler = [this](App&, const RunEvent& event) {
    if (auto* request = std::get_if<run_event::ExitRequested>(&event)) {
      request->reply->prevent();
      log.push_back("prevented exit");
      platform.request_terminate();
    }
  };
  auto app = make_app(std::move(hooks));
  platform.post([&] { platform.click_close(main_id()); });
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(entries_with("prevented exit").size(), 1u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "path exit"), 1);
}

struct FactsCase {
  double scale;
  shell::PhysicalSize inner, outer;
  shell::PhysicalPosition inner_position, outer_position;
};

TEST_F(AppTest, MainWindowFactsOnOneAndTwoTimesScreens) {
  // 1440 x 900 points, 25-point menu bar; main is 800 x 600 of content plus a 28-point title bar,
  // centred by AppKit's rule: x = (1440 - 800) / 2 = 320, bottom = floor((875 - 628) * 2 / 3).
  const FactsCase cases[] = {
      {1.0, {800, 600}, {800, 628}, {320, 136}, {320, 108}},
      {2.0, {1600, 1200}, {1600, 1256}, {640, 272}, {640, 216}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    HeadlessPlatform screen_platform;
    platform::Screen screen = screen_platform.screens().front();
    screen.scale_factor = c.scale;
    screen_platform.set_screens({screen});
    App app(screen_platform, config::build_compiled_in_context().value(), {}, "key", {});
    ASSERT_TRUE(app.start({}, nullptr).ok());
    screen_platform.pump();
    auto facts = app.window_facts("main");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->scale_factor, c.scale);
    EXPECT_EQ(facts->inner_size, c.inner);
    EXPECT_EQ(facts->outer_size, c.outer);
    EXPECT_EQ(facts->inner_position, c.inner_position);
    EXPECT_EQ(facts->outer_position, c.outer_position);

    auto state = screen_platform.window_state(screen_platform.window_ids().front());
    EXPECT_EQ(state->title, "Cadenzo");
    EXPECT_TRUE(state->focused && state->visible && state->decorated && state->resizable);
    EXPECT_FALSE(state->fullscreen || state->maximized || state->always_on_top);
  }
}

TEST_F(AppTest, HappeningsBecomeWindowEventsWithPhysicalData) {
  platform::Screen retina = platform.screens().front();
  retina.name = "retina";
  retina.frame = {{1440, 0}, {1512, 982}};
  retina.visible_frame = retina.frame;
  retina.scale_factor = 2.0;
  platform.set_screens({platform.screens().front(), retina});
  auto app = make_app();
  platform.post([&] {
    auto id = main_id();
    platform.resize_window(id, {1000, 700});
    platform.move_window(id, {320, 64});  // same top-left as after the resize: no new move
    platform.move_window(id, {300, 64});
    platform.set_focus(id, false);
    platform.set_system_theme(platform::Theme::Dark);
    platform.move_to_screen(id, 1);
    platform.request_terminate();
  });
  ASSERT_TRUE(app->run().ok());
  std::vector<std::string> events;
  for (const auto& e : entries_with("handler window:main:"))
    events.push_back(e.substr(20));
  // The window's top stays at y = 108 while it grows by 100 points from its bottom edge.
  EXPECT_EQ(events, (std::vector<std::string>{"resized 1000x700", "moved 320,108", "moved 300,108",
                                              "blur", "theme dark", "moved 3392,90",
                                              "scale 2.0 2000x1400", "resized 2000x1400"}));
}

// A posted task runs exactly once: told true on the main thread while the application runs, told
// false when the loop has ended, or when the application went with the task still queued (then
// it must not reach the application at all).
TEST_F(AppTest, PostToMainThreadRunsOnceAndSaysWhetherTheAppStillRuns) {
  struct Outcome {
    int runs = 0;
    bool running = false;
    std::thread::id thread;
  };
  auto record = [](Outcome& outcome) {
    return [&outcome](bool running) {
      ++outcome.runs;
      outcome.running = running;
      outcome.thread = std::this_thread::get_id();
    };
  };
  const auto main_thread = std::this_thread::get_id();

  auto app = make_app();
  Outcome while_running;
  std::thread worker;
  platform.post([&] {
    worker = std::thread([&] {
      app->main_thread().post(record(while_running));
      platform.post([&] { platform.request_terminate(); });
    });
  });
  ASSERT_TRUE(app->run().ok());
  worker.join();
  EXPECT_EQ(while_running.runs, 1);
  EXPECT_TRUE(while_running.running);
  EXPECT_EQ(while_running.thread, main_thread);

  Outcome after_the_loop;
  std::thread([&] { app->main_thread().post(record(after_the_loop)); }).join();
  EXPECT_EQ(after_the_loop.runs, 1);
  EXPECT_FALSE(after_the_loop.running);
  app.reset();

  // A fresh platform whose loop never ran: the task waits in its queue past the application.
  HeadlessPlatform second;
  auto queued_app = std::make_unique<App>(second, config::build_compiled_in_context().value(),
                                          AppHooks{}, "key", Environment{});
  Outcome past_the_app;
  std::thread([&] { queued_app->main_thread().post(record(past_the_app)); }).join();
  EXPECT_EQ(past_the_app.runs, 0);
  queued_app.reset();
  second.pump();
  EXPECT_EQ(past_the_app.runs, 1);
  EXPECT_FALSE(past_the_app.running);
}

TEST_F(AppTest, WindowLabelsAreCheckedAndUnique) {
  auto app = make_app();
  platform.pump();
  config::WindowConfig record = config::app_config().app.windows.front();
  auto duplicate = app->create_window(record);
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message, "a window with label `main` already exists");
  record.label = "main window";
  auto invalid = app->create_window(record);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().message,
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  record.label = "second";
  ASSERT_TRUE(app->create_window(record).ok());
  EXPECT_EQ(platform.window_ids().size(), 2u);
}

TEST_F(AppTest, ACrashedWebProcessIsLoggedAndFollowedByAReload) {
  std::mutex mutex;
  std::vector<std::string> lines;
  log::set_sink([&](log::Level, std::string_view line) {
    std::lock_guard lock(mutex);
    if (line.starts_with("web"))
      lines.emplace_back(line);
  });
  auto app = make_app();
  platform.pump();
  const auto webview = platform.webview_ids(main_id()).front();
  platform.crash_web_process(webview);
  platform.pump();
  log::set_sink({});
  EXPECT_EQ(platform.webview(webview)->reload_count, 1);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"web content process terminated", "webview reloaded"}));
}

}  // namespace
}  // namespace cadenzo::app
