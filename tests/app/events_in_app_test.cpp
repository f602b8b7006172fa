// The event module and the shell's window events in the application on the headless platform:
// what a page's listen, emit and unlisten answer, which window happenings reach which listeners,
// and how listeners decide a close.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/headless_app.hpp"
#include "bridge/emitted_ids.hpp"
#include "bridge/events.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::bridge {
namespace {

using namespace std::chrono_literals;
using Kind = EventTarget::Kind;

class EventsInApp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(headless.started.ok()); }

  // Runs one command as the local page of window main would.
  harness::PageAnswer call(const std::string& command, const Json& body) {
    return headless.call("plugin%3Aevent%7C" + command, body.dump());
  }

  std::vector<std::string> emit_scripts_since(std::size_t from) {
    std::vector<std::string> out;
    const auto& all = platform.webview(webview)->evaluated_scripts;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].find(bridge::protocol::kListenersFunctionName) != std::string::npos)
        out.push_back(all[i]);
    return out;
  }
  std::size_t script_count() { return platform.webview(webview)->evaluated_scripts.size(); }
  bool pump_until(const std::function<bool()>& done) { return headless.pump_until(done); }
  int commits() { return platform.webview(webview)->commit_count; }

  harness::HeadlessApp headless;
  platform::headless::HeadlessPlatform& platform = headless.platform;
  std::unique_ptr<app::App>& app = headless.app;
  const platform::WindowId window = headless.window;
  const platform::WebViewId webview = headless.webview;
};

TEST_F(EventsInApp, CommandsAnswerWithTheirResultsAndArgumentErrors) {
  const Json window_main = {{"kind", "Window"}, {"label", "main"}};
  auto first = call("listen", {{"event", "ping"}, {"target", window_main}, {"handler", 5}});
  auto second = call("listen", {{"event", "ping"}, {"target", window_main}, {"handler", 6}});
  ASSERT_TRUE(first.ok() && second.ok()) << first.body() << second.body();
  EXPECT_EQ(std::stoul(second.body()), std::stoul(first.body()) + 1);

  const std::string name_error =
      "\"invalid args `event` for command `listen`: Event name must include only alphanumeric "
      "characters, `-`, `/`, `:` and `_`.\"";
  struct Case {
    const char* command;
    Json body;
    std::string error;
  } cases[] = {
      {"listen", {{"event", "a b"}, {"target", window_main}, {"handler", 1}}, name_error},
      {"listen", {{"event", "a.b"}, {"target", window_main}, {"handler", 1}}, name_error},
      {"listen", {{"event", "a'b"}, {"target", window_main}, {"handler", 1}}, name_error},
      {"listen",
       {{"event", 3}, {"target", window_main}, {"handler", 1}},
       "\"invalid args `event` for command `listen`: invalid type: integer `3`, expected a "
       "string\""},
      {"listen",
       {{"event", "ok"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "\"invalid args `target` for command `listen`: missing field `label`\""},
      {"listen",
       {{"event", "ok"}, {"target", {{"kind", "Tray"}}}, {"handler", 1}},
       "\"invalid args `target` for command `listen`: unknown variant `Tray`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`\""},
      {"listen",
       {{"event", "ok"}, {"target", window_main}, {"handler", "7"}},
       "\"invalid args `handler` for command `listen`: invalid type: string \\\"7\\\", expected "
       "u32\""},
      {"unlisten",
       {{"event", "ok"}, {"eventId", "x"}},
       "\"invalid args `eventId` for command `unlisten`: invalid type: string \\\"x\\\", expected "
       "u32\""},
      {"emit_to",
       {{"event", "ok"}, {"target", "Any"}},
       "\"invalid args `target` for command `emit_to`: invalid type: string \\\"Any\\\", expected "
       "internally tagged enum EventTarget\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(call(c.command, c.body).text(), "error:" + c.error);
  }
  // Nothing was registered by the failed listens: only the two ping listeners exist.
  EXPECT_FALSE(app->events().has_page_listener("ok", [](const EventTarget&) { return true; }));

  const std::size_t before = script_count();
  const std::string resolved_null = "ok:null";
  const Json ping = {{"event", "ping"}};
  const Json deep = Json::parse(
      R"({"event":"ping","target":{"kind":"Webview","label":"main"},"payload":{"deep":[1,{"x":null}]}})");
  const Json unknown_id = Json::parse(R"({"event":"ping","eventId":4000000000})");
  EXPECT_EQ(call("emit", ping).text(), resolved_null);
  EXPECT_EQ(call("emit_to", deep).text(), resolved_null);
  EXPECT_EQ(call("unlisten", unknown_id).text(), resolved_null);
  platform.pump();
  const std::vector<std::uint32_t> both = {static_cast<std::uint32_t>(std::stoul(first.body())),
                                           static_cast<std::uint32_t>(std::stoul(second.body()))};
  EXPECT_EQ(emit_scripts_since(before),
            (std::vector<std::string>{
                bridge::protocol::emit_script("ping", "null", both),
                bridge::protocol::emit_script("ping", R"({"deep":[1,{"x":null}]})", {})}));
}

TEST_F(EventsInApp, WindowHappeningsReachWindowListenersInPhysicalPixels) {
  std::vector<std::string> seen;
  for (const char* name : {"orrin://resize", "orrin://move", "orrin://focus", "orrin://blur",
                           "orrin://scale-change", "orrin://theme-changed"})
    app->events().listen(
        name, EventTarget::labelled(Kind::WebviewWindow, "main"),
        [&seen](const Event& event) { seen.push_back(event.name + " " + event.payload); });
  // Listeners of other targets hear none of them.
  int elsewhere = 0;
  for (auto target : {EventTarget::labelled(Kind::AnyLabel, "main"), EventTarget::app(),
                      EventTarget::labelled(Kind::Window, "other")})
    app->events().listen("orrin://resize", target, [&](const Event&) { ++elsewhere; });

  auto screens = platform.screens();
  platform::Screen retina = screens.front();
  retina.name = "retina";
  retina.frame.origin.x = retina.visible_frame.origin.x = 1440;
  retina.scale_factor = 2.0;
  screens.push_back(retina);
  platform.set_screens(screens);
  platform.resize_window(window, {400, 300});
  platform.set_focus(window, false);
  platform.set_focus(window, true);
  platform.move_to_screen(window, 1);
  platform.set_system_theme(platform::Theme::Dark);
  platform.pump();

  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], R"(orrin://resize {"width":400,"height":300})");
  EXPECT_TRUE(seen[1].starts_with(R"(orrin://move {"x":)")) << seen[1];
  EXPECT_EQ(seen[2], "orrin://blur null");
  EXPECT_EQ(seen[3], "orrin://focus null");
  EXPECT_NE(
      std::find(seen.begin(), seen.end(),
                R"(orrin://scale-change {"scaleFactor":2.0,"size":{"width":800,"height":600}})"),
      seen.end())
      << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "orrin://theme-changed \"dark\"");
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(EventsInApp, APageListenerForTheWindowVetoesTheCloseAndTheEventGoesOutEitherWay) {
  int requested = 0;
  app->events().listen("orrin://close-requested", EventTarget::any(), [&](const Event& event) {
    ++requested;
    EXPECT_EQ(event.payload, "null");
  });
  // Page listeners that do not name this window do not veto.
  for (const Json& target :
       {Json{{"kind", "Any"}}, Json{{"kind", "AnyLabel"}, {"label", "main"}},
        Json{{"kind", "Webview"}, {"label", "main"}}, Json{{"kind", "Window"}, {"label", "other"}}})
    ASSERT_TRUE(
        call("listen", {{"event", "orrin://close-requested"}, {"target", target}, {"handler", 1}})
            .ok());
  auto vetoing = call("listen", {{"event", "orrin://close-requested"},
                                 {"target", {{"kind", "WebviewWindow"}, {"label", "main"}}},
                                 {"handler", 2}});
  ASSERT_TRUE(vetoing.ok());

  const std::size_t before = script_count();
  platform.click_close(window);
  platform.pump();
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(platform.window_ids().size(), 1u);
  EXPECT_FALSE(platform.exit_code().has_value());
  ASSERT_EQ(emit_scripts_since(before).size(), 1u);
  EXPECT_TRUE(emit_scripts_since(before)[0].starts_with(
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
      "fn({event: 'orrin://close-requested', payload: null}, ["));

  ASSERT_TRUE(call("unlisten",
                   {{"event", "orrin://close-requested"}, {"eventId", std::stoul(vetoing.body())}})
                  .ok());
  platform.click_close(window);
  for (int i = 0; i < 50 && !platform.exit_code(); ++i)
    platform.pump();
  EXPECT_EQ(requested, 2);
  EXPECT_TRUE(platform.window_ids().empty());
  EXPECT_EQ(platform.exit_code(), 0);
}

// Only the page showing now decides whether its window closes: a listener of a page that a
// navigation or a reload took away must not keep the window open for good, though its id still
// gets the script for a while (the page may come back from the back-forward cache).
TEST_F(EventsInApp, OnlyThePageShowingNowVetoesTheClose) {
  auto listen_for_close = [&] {
    auto answer = call("listen", {{"event", "orrin://close-requested"},
                                  {"target", {{"kind", "Window"}, {"label", "main"}}},
                                  {"handler", 3}});
    EXPECT_TRUE(answer.ok()) << answer.body();
    return static_cast<std::uint32_t>(std::stoul(answer.body()));
  };
  ASSERT_TRUE(pump_until([&] { return commits() == 1; }));
  const std::uint32_t left_behind = listen_for_close();
  platform.navigate_page(webview, "orrin://localhost/elsewhere.html");
  ASSERT_TRUE(pump_until([&] { return commits() == 2; }));

  // The page showing now listens too: it decides, and both ids get the script.
  const std::uint32_t current = listen_for_close();
  const std::size_t before = script_count();
  platform.click_close(window);
  platform.pump();
  EXPECT_EQ(platform.window_ids().size(), 1u);
  ASSERT_EQ(emit_scripts_since(before).size(), 1u);
  EXPECT_EQ(dispatched_ids(emit_scripts_since(before)[0]),
            (std::vector<std::uint32_t>{left_behind, current}));

  // A reload (here after the web process died) leaves no page listening: the window closes and
  // the application exits.
  platform.crash_web_process(webview);
  ASSERT_TRUE(pump_until([&] { return commits() == 3; }));
  platform.click_close(window);
  ASSERT_TRUE(pump_until([&] { return platform.exit_code().has_value(); }));
  EXPECT_EQ(platform.exit_code(), 0);
  EXPECT_TRUE(platform.window_ids().empty());
}

// A page of the application reloads and navigates many times, listening anew each time through
// the event module: the hub keeps the listeners of the last few pages only, and each emission
// hands their ids, oldest first. Closing a window forgets the listeners of its web view.
TEST_F(EventsInApp, ReloadsKeepAFewPagesOfListenersAndAClosedWebViewNone) {
  ASSERT_TRUE(pump_until([&] { return commits() == 1; }));
  const std::vector<std::string> names = {"e0", "e1", "e2"};
  constexpr std::size_t kKept = EventHub::kEarlierPagesKept + 1;
  std::deque<std::uint32_t> e0_ids;  // those of the pages kept
  for (int page = 0; page < 25; ++page) {
    SCOPED_TRACE(page);
    if (page % 2 == 0)
      platform.navigate_page(webview, "orrin://localhost/page" + std::to_string(page) + ".html");
    else
      platform.crash_web_process(webview);  // followed by a reload
    ASSERT_TRUE(pump_until([&] { return commits() == page + 2; }));
    for (const auto& name : names) {
      auto answer =
          call("listen", {{"event", name}, {"target", {{"kind", "Any"}}}, {"handler", page}});
      ASSERT_TRUE(answer.ok()) << answer.body();
      if (name == "e0")
        e0_ids.push_back(static_cast<std::uint32_t>(std::stoul(answer.body())));
    }
    if (e0_ids.size() > kKept)
      e0_ids.pop_front();
    EXPECT_EQ(app->events().page_listener_count(), e0_ids.size() * names.size());
    const std::size_t before = script_count();
    ASSERT_EQ(call("emit", {{"event", "e0"}, {"payload", page}}).text(), "ok:null");
    platform.pump();
    EXPECT_EQ(
        emit_scripts_since(before),
        std::vector<std::string>{bridge::protocol::emit_script(
            "e0", std::to_string(page), std::vector<std::uint32_t>(e0_ids.begin(), e0_ids.end()))});
  }

  config::WindowConfig record = config::app_config().app.windows.front();
  record.label = "other";
  ASSERT_TRUE(app->create_window(record).ok());
  platform.pump();
  auto& events = app->events();
  const auto other_page = events.current_page("other");
  for (const auto& name : names)
    ASSERT_TRUE(events.listen_page("other", other_page, name, EventTarget::any(), 1).ok());
  const std::size_t of_main = kKept * names.size();
  EXPECT_EQ(events.page_listener_count(), of_main + names.size());
  app->destroy_window("other");
  ASSERT_TRUE(pump_until([&] { return !app->webviews().contains("other"); }));
  EXPECT_EQ(events.page_listener_count(), of_main);
  EXPECT_TRUE(events.page_listener_ids("other", "e0").empty());
}

}  // namespace
}  // namespace cadenzo::bridge
