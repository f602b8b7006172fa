// The window and webview modules through the real dispatch path on the headless platform, on one
// screen and on two, at scale factors 1 and 2, so that what is checked is the text a page sees.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "app/headless_app.hpp"

namespace cadenzo::commands {
namespace {

using namespace std::chrono_literals;
using platform::Screen;

// A 1440 x 900 point primary screen with a 25-point menu bar, and a 1920 x 1080 one to its right
// whose work area also leaves out a 70-point dock at the bottom.
Screen primary_screen(double scale) {
  return {"Monitor #1", {{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}, scale};
}
Screen second_screen(double scale) {
  return {"Monitor #2", {{1440, 0}, {1920, 1080}}, {{1440, 70}, {1920, 985}}, scale};
}

const std::string kPrimaryAt1 =
    R"({"name":"Monitor #1","size":{"width":1440,"height":900},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":25},"size":{"width":1440,"height":875}},"scaleFactor":1.0})";
const std::string kPrimaryAt2 =
    R"({"name":"Monitor #1","size":{"width":2880,"height":1800},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":50},"size":{"width":2880,"height":1750}},"scaleFactor":2.0})";
// Its top edge is 180 points above the primary screen's; measured at its own scale of 2.
const std::string kSecondAt2 =
    R"({"name":"Monitor #2","size":{"width":3840,"height":2160},"position":{"x":2880,"y":-360},)"
    R"("workArea":{"position":{"x":2880,"y":-310},"size":{"width":3840,"height":1970}},"scaleFactor":2.0})";

class WindowModuleTest : public ::testing::Test {
 protected:
  // A fresh platform and application on `screens`, with window main open.
  void start(std::vector<Screen> screens) {
    headless.reset();
    headless = std::make_unique<harness::HeadlessApp>(
        harness::HeadlessAppOptions{.screens = std::move(screens)});
    ASSERT_TRUE(headless->started.ok());
    host = &headless->platform;
    app = headless->app.get();
    main_window = headless->window;
    webview = headless->webview;
  }

  // "ok:<json>" or "error:<json>"
  std::string call(const std::string& command, const std::string& body = "{}",
                   const std::string& origin = harness::kLocalOrigin,
                   const std::string& type = "application/json") {
    return headless->call(command, body, origin, type).text();
  }

  void expect_calls(const std::vector<std::pair<std::string, std::string>>& cases,
                    const std::string& body = "{}") {
    for (const auto& [command, expected] : cases)
      EXPECT_EQ(call(command, body), expected) << command << " " << body;
  }

  // A second window, `other`, that cannot be resized, with a web view of its own.
  void open_other_window() {
    auto record = app->context().config.app.windows.front();
    record.label = "other";
    record.title = "Other";
    record.resizable = false;
    ASSERT_TRUE(app->create_window(record).ok());
    host->pump();
  }

  std::unique_ptr<harness::HeadlessApp> headless;
  platform::headless::HeadlessPlatform* host = nullptr;
  app::App* app = nullptr;
  platform::WindowId main_window = 0;
  platform::WebViewId webview = 0;
};

// Window main is 800 x 600 points of content under a 28-point title bar, centred on the primary
// screen by AppKit's rule: its frame's bottom-left corner is at (320, 164).
TEST_F(WindowModuleTest, GeometryOfWindowMainAtScaleOneAndTwo) {
  struct Case {
    double scale;
    std::vector<std::pair<std::string, std::string>> answers;
  };
  const Case cases[] = {
      {1.0,
       {{"plugin:window|scale_factor", "ok:1.0"},
        {"plugin:window|inner_size", R"(ok:{"width":800,"height":600})"},
        {"plugin:window|outer_size", R"(ok:{"width":800,"height":628})"},
        {"plugin:window|inner_position", R"(ok:{"x":320,"y":136})"},
        {"plugin:window|outer_position", R"(ok:{"x":320,"y":108})"},
        {"plugin:webview|webview_size", R"(ok:{"width":800,"height":600})"},
        {"plugin:webview|webview_position", R"(ok:{"x":0,"y":0})"},
        {"plugin:window|current_monitor", "ok:" + kPrimaryAt1},
        {"plugin:window|primary_monitor", "ok:" + kPrimaryAt1},
        {"plugin:window|available_monitors", "ok:[" + kPrimaryAt1 + "]"}}},
      {2.0,
       {{"plugin:window|scale_factor", "ok:2.0"},
        {"plugin:window|inner_size", R"(ok:{"width":1600,"height":1200})"},
        {"plugin:window|outer_size", R"(ok:{"width":1600,"height":1256})"},
        {"plugin:window|inner_position", R"(ok:{"x":640,"y":272})"},
        {"plugin:window|outer_position", R"(ok:{"x":640,"y":216})"},
        {"plugin:webview|webview_size", R"(ok:{"width":1600,"height":1200})"},
        {"plugin:webview|webview_position", R"(ok:{"x":0,"y":0})"},
        {"plugin:window|current_monitor", "ok:" + kPrimaryAt2},
        {"plugin:window|primary_monitor", "ok:" + kPrimaryAt2},
        {"plugin:window|available_monitors", "ok:[" + kPrimaryAt2 + "]"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    start({primary_screen(c.scale)});
    expect_calls(c.answers);
  }
}

TEST_F(WindowModuleTest, TwoScreensWithWindowMainMovedToTheSecond) {
  start({primary_screen(1.0), second_screen(2.0)});
  expect_calls(
      {{"plugin:window|current_monitor", "ok:" + kPrimaryAt1},
       {"plugin:window|available_monitors", "ok:[" + kPrimaryAt1 + "," + kSecondAt2 + "]"}});

  // Centred in the second screen's work area: bottom-left corner at (2000, 248.5) points.
  host->move_to_screen(main_window, 1);
  host->pump();
  expect_calls({
      {"plugin:window|scale_factor", "ok:2.0"},
      {"plugin:window|current_monitor", "ok:" + kSecondAt2},
      {"plugin:window|primary_monitor", "ok:" + kPrimaryAt1},
      {"plugin:window|inner_size", R"(ok:{"width":1600,"height":1200})"},
      {"plugin:window|outer_position", R"(ok:{"x":4000,"y":47})"},
      {"plugin:window|inner_position", R"(ok:{"x":4000,"y":103})"},
      {"plugin:webview|webview_size", R"(ok:{"width":1600,"height":1200})"},
  });

  // A window that lies outside every screen is on none.
  host->move_window(main_window, {-5000, -5000});
  host->pump();
  EXPECT_EQ(call("plugin:window|current_monitor"), "ok:null");
}

TEST_F(WindowModuleTest, MonitorFromPointInPhysicalPixels) {
  start({primary_screen(1.0), second_screen(2.0)});
  const std::string primary = "ok:" + kPrimaryAt1, second = "ok:" + kSecondAt2;
  const std::pair<const char*, std::string> cases[] = {
      {R"({"x":0,"y":0})", primary},
      {R"({"x":1439.5,"y":899.9})", primary},
      {R"({"x":3000.25,"y":-300})", second},
      {R"({"x":6719,"y":1799})", second},
      // Each screen measures with its own scale, so the points between 1440 and 2880 lie on
      // neither, as on the system whose coordinates these are.
      {R"({"x":1440,"y":0})", "ok:null"},
      {R"({"x":-1,"y":0})", "ok:null"},
      {R"({"x":0,"y":-1})", "ok:null"},
      {R"({"x":1e10,"y":0})", "ok:null"},
      {R"({"x":4294967296,"y":-4294967296})", "ok:null"},
      {R"({"x":1.7976931348623157e308,"y":0})", "ok:null"},
      {R"({"x":-1.7976931348623157e308,"y":-1.7976931348623157e308})", "ok:null"},
      {R"({"x":0,"y":0,"label":""})", primary},
      {R"({"x":0,"y":0,"label":"nope"})", R"(error:"window not found")"},
      // What a page's NaN and infinities become in JSON.
      {R"({"x":null,"y":0})",
       R"(error:"invalid args `x` for command `monitor_from_point`: invalid type: null, expected f64")"},
      {R"({"x":0,"y":"1"})",
       R"(error:"invalid args `y` for command `monitor_from_point`: invalid type: string \"1\", expected f64")"},
      {R"({"y":0})",
       R"(error:"invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x")"},
      // The label comes first, as the command lists it.
      {R"({"label":7,"x":"a"})",
       R"(error:"invalid args `label` for command `monitor_from_point`: invalid type: integer `7`, expected a string")"},
  };
  for (const auto& [body, expected] : cases)
    EXPECT_EQ(call("plugin:window|monitor_from_point", body), expected) << body;
}

TEST_F(WindowModuleTest, CursorPositionFromThePrimaryScreensTopLeft) {
  struct Case {
    double scale;
    platform::PointF pointer;
    std::string expected;
  };
  const Case cases[] = {
      {1.0, {100, 800}, R"(ok:{"x":100.0,"y":100.0})"},
      {2.0, {100, 800}, R"(ok:{"x":200.0,"y":200.0})"},
      {1.0, {1500.5, 950.25}, R"(ok:{"x":1500.5,"y":-50.25})"},  // above, on the second screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    start({primary_screen(c.scale), second_screen(1.0)});
    host->set_cursor_position(c.pointer);
    EXPECT_EQ(call("plugin:window|cursor_position"), c.expected);
    EXPECT_EQ(call("plugin:window|cursor_position", R"({"label":"main"})"), c.expected);
    EXPECT_EQ(call("plugin:window|cursor_position", R"({"label":"other"})"),
              R"(error:"window not found")");
  }
}

TEST_F(WindowModuleTest, FlagsTitleAndThemeOfEachWindow) {
  start({primary_screen(1.0)});
  open_other_window();
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"is_fullscreen", "false", "false"},     {"is_minimized", "false", "false"},
      {"is_maximized", "false", "false"},      {"is_focused", "false", "true"},
      {"is_decorated", "true", "true"},        {"is_resizable", "true", "false"},
      {"is_maximizable", "true", "true"},      {"is_minimizable", "true", "true"},
      {"is_closable", "true", "true"},         {"is_visible", "true", "true"},
      {"is_enabled", "true", "true"},          {"is_always_on_top", "false", "false"},
      {"title", R"("Cadenzo")", R"("Other")"}, {"theme", R"("light")", R"("light")"},
  };
  // Window main lost the focus to the newer window.
  for (const auto& [command, main, other] : cases) {
    EXPECT_EQ(call("plugin:window|" + command, R"({"label":"main"})"), "ok:" + main) << command;
    EXPECT_EQ(call("plugin:window|" + command, R"({"label":"other"})"), "ok:" + other) << command;
  }
  host->set_system_theme(platform::Theme::Dark);
  host->pump();
  EXPECT_EQ(call("plugin:window|theme"), R"(ok:"dark")");
}

TEST_F(WindowModuleTest, LabelsResolveToTheCallersWindowOrTheNamedOne) {
  start({primary_screen(1.0)});
  open_other_window();
  const std::string huge(1 << 20, 'w');
  const std::pair<std::string, std::string> cases[] = {
      {"{}", R"(ok:"Cadenzo")"},
      {R"({"label":null})", R"(ok:"Cadenzo")"},
      {R"({"label":""})", R"(ok:"Cadenzo")"},
      {R"({"label":"main"})", R"(ok:"Cadenzo")"},
      {R"({"label":"other"})", R"(ok:"Other")"},
      {R"({"label":"Main"})", R"(error:"window not found")"},
      {R"({"label":"fenêtre/ü:1"})", R"(error:"window not found")"},
      {R"({"label":")" + huge + R"("})", R"(error:"window not found")"},
      {R"({"label":5})",
       R"(error:"invalid args `label` for command `title`: invalid type: integer `5`, expected a string")"},
      {R"({"label":["main"]})",
       R"(error:"invalid args `label` for command `title`: invalid type: sequence, expected a string")"},
      {R"({"label":{"kind":"Window"}})",
       R"(error:"invalid args `label` for command `title`: invalid type: map, expected a string")"},
      {R"(["main"])", R"(ok:"Cadenzo")"},  // not an object: the optional label is absent
  };
  for (const auto& [body, expected] : cases)
    EXPECT_EQ(call("plugin:window|title", body), expected) << body.substr(0, 40);
  // Labels that are not UTF-8 never reach the module: the channel cannot read the body.
  for (const std::string& body :
       {std::string(R"({"label":"\ud800"})"), std::string("{\"label\":\"\xff\"}")})
    EXPECT_EQ(call("plugin:window|title", body).substr(0, 14), "error:[json.ex") << body;
  EXPECT_EQ(call("plugin:window|title", "main", "orrin://localhost", "application/octet-stream"),
            "error:\"invalid args `label` for command `title`: command title expected a value "
            "for key label but the IPC call used a bytes payload\"");

  EXPECT_EQ(call("plugin:window|get_all_windows", R"({"label":5})"), R"(ok:["main","other"])");
  EXPECT_EQ(
      call("plugin:webview|get_all_webviews"),
      R"(ok:[{"window_label":"main","label":"main"},{"window_label":"other","label":"other"}])");
  const std::pair<std::string, std::string> webview_cases[] = {
      {R"({"label":"other"})", R"(ok:{"width":800,"height":600})"},
      {R"({"label":""})", R"(ok:{"width":800,"height":600})"},
      {R"({"label":"nope"})", R"(error:"webview not found")"},
      {R"({"label":1})",
       R"(error:"invalid args `label` for command `webview_size`: invalid type: integer `1`, expected a string")"},
  };
  for (const auto& [body, expected] : webview_cases)
    EXPECT_EQ(call("plugin:webview|webview_size", body), expected) << body;

  // Once a window is gone, so is its label.
  app->destroy_window("other");
  host->pump();
  EXPECT_EQ(call("plugin:window|title", R"({"label":"other"})"), R"(error:"window not found")");
  EXPECT_EQ(call("plugin:webview|webview_position", R"({"label":"other"})"),
            R"(error:"webview not found")");
  EXPECT_EQ(call("plugin:window|get_all_windows"), R"(ok:["main"])");
}

TEST_F(WindowModuleTest, ToggleMaximizeTwiceRestoresTheFrameAndSkipsFixedSizeWindows) {
  start({primary_screen(1.0)});
  open_other_window();
  const std::string frame_before =
      call("plugin:window|outer_position") + " " + call("plugin:window|outer_size");
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), "ok:null");
  EXPECT_EQ(call("plugin:window|is_maximized"), "ok:true");
  // The frame fills the work area below the menu bar.
  EXPECT_EQ(call("plugin:window|outer_position"), R"(ok:{"x":0,"y":25})");
  EXPECT_EQ(call("plugin:window|outer_size"), R"(ok:{"width":1440,"height":875})");
  EXPECT_EQ(call("plugin:window|inner_size"), R"(ok:{"width":1440,"height":847})");
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), "ok:null");
  EXPECT_EQ(call("plugin:window|is_maximized"), "ok:false");
  EXPECT_EQ(call("plugin:window|outer_position") + " " + call("plugin:window|outer_size"),
            frame_before);

  const std::string other = R"({"label":"other"})";
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", other), "ok:null");
  EXPECT_EQ(call("plugin:window|is_maximized", other), "ok:false");
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize", R"({"label":"nope"})"),
            R"(error:"window not found")");
}

// Granted but not built: the table says so. Never granted: the permission set refuses them,
// and every command of both modules is refused to a remote page.
TEST_F(WindowModuleTest, NotProvidedRefusedAndRemoteCommands) {
  start({primary_screen(1.0)});
  expect_calls({
      {"plugin:window|activity_name", R"(error:"Command activity_name not found")"},
      {"plugin:window|scene_identifier", R"(error:"Command scene_identifier not found")"},
      {"plugin:webview|internal_toggle_devtools",
       R"(error:"Command internal_toggle_devtools not found")"},
  });
  for (const char* command :
       {"plugin:window|set_title", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
        "plugin:window|set_size", "plugin:webview|print", "plugin:webview|set_webview_size"})
    EXPECT_EQ(call(command), "error:\"Command " + std::string(command) + " not allowed by ACL\"");
  for (const char* command : {"plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
                              "plugin:window|get_all_windows", "plugin:webview|get_all_webviews"})
    EXPECT_EQ(call(command, "{}", "https://app.cadenzo.example"),
              "error:\"Command " + std::string(command) + " not allowed by ACL\"");
  EXPECT_EQ(call("plugin:window|is_maximized"), "ok:false");
}

// Many getters in flight while the window is being resized: each gets an answer of its own, one
// of the sizes the window had, and the loop goes on.
TEST_F(WindowModuleTest, ConcurrentGettersDuringResizesEachGetTheirOwnAnswer) {
  start({primary_screen(2.0)});
  constexpr int kCalls = 300;
  std::vector<std::optional<std::string>> answers(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    const char* command = i % 3 == 0   ? "plugin:window|inner_size"
                          : i % 3 == 1 ? "plugin:webview|webview_size"
                                       : "plugin:window|is_visible";
    host->send_scheme_request(webview, "ipc", headless->request(command, "{}"),
                              [&answers, i](platform::SchemeResponse response) {
                                answers[i] = harness::PageAnswer{true, std::move(response)}.text();
                              });
    if (i % 50 == 0)
      host->resize_window(main_window, {600.0 + i, 500});
  }
  auto all_answered = [&] {
    return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); });
  };
  for (int i = 0; i < 5000 && !all_answered(); ++i) {
    host->pump();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(all_answered());
  std::set<std::string> sizes;
  for (int i = 0; i < kCalls; ++i) {
    if (i % 3 == 2) {
      EXPECT_EQ(*answers[i], "ok:true");
      continue;
    }
    sizes.insert(*answers[i]);
  }
  std::set<std::string> possible = {R"(ok:{"width":1600,"height":1200})"};
  for (int i = 0; i < kCalls; i += 50)
    possible.insert(R"(ok:{"width":)" + std::to_string(2 * (600 + i)) + R"(,"height":1000})");
  for (const auto& size : sizes)
    EXPECT_TRUE(possible.contains(size)) << size;
  EXPECT_EQ(call("plugin:window|inner_size"), R"(ok:{"width":1700,"height":1000})");
}

// A command whose main-thread read cannot run any more answers with the loop's error instead of
// waiting for ever: whether the loop had ended before it asked, or ended with its read queued.
TEST_F(WindowModuleTest, ACallWhileTheLoopEndsAnswersTheRuntimeError) {
  for (bool queued_first : {false, true}) {
    SCOPED_TRACE(queued_first ? "read queued, then the loop ended" : "loop ended first");
    start({primary_screen(1.0)});
    std::promise<bridge::CommandResponse> answered;
    bridge::Invocation invocation{
        "main",
        "main",
        "inner_size",
        Json::object(),
        {},
        std::make_shared<bridge::Responder>(
            "main", "inner_size", 1, 2,
            [&answered](bridge::CommandResponse response) { answered.set_value(response); })};
    auto answer = answered.get_future();
    if (queued_first) {
      ASSERT_EQ(app->modules().handle("window", invocation),
                bridge::ModuleRegistry::Lookup::Started);
      for (int i = 0; i < 2000 && host->queue()->empty(); ++i)
        std::this_thread::sleep_for(1ms);
      ASSERT_FALSE(host->queue()->empty()) << "the read never reached the main thread's queue";
      host->quit(0);
    } else {
      host->quit(0);
      ASSERT_EQ(app->modules().handle("window", invocation),
                bridge::ModuleRegistry::Lookup::Started);
    }
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    const auto response = answer.get();
    EXPECT_EQ(response.kind, bridge::CommandResponse::Kind::Error);
    EXPECT_EQ(response.json, R"("the event loop has ended")");
  }
}

// Commands that act on a window or web view: one started from window other's page while window
// other is closing (the command's work for the main thread queued behind the close). The
// window and its web view must go on the main thread, where they were made, whichever thread the
// command ran on; every command still gets its one answer.
TEST_F(WindowModuleTest, AWindowClosedWhileItsCommandRunsGoesOnTheMainThread) {
  struct Case {
    const char* module;
    const char* command;
    const char* extra;  // after the menu's rid
  };
  const Case cases[] = {
      {"menu", "set_as_app_menu", ""},
      {"menu", "set_as_window_menu", ""},
      {"menu", "popup", R"(, "kind": "Menu")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    start({primary_screen(1.0)});
    open_other_window();
    // From window other's page: a menu in its web view's table, then the command on it.
    auto invoke = [&](const char* module, const char* command, Json body) {
      auto answer = std::make_shared<std::promise<bridge::CommandResponse>>();
      bridge::Invocation invocation{
          "other",
          "other",
          command,
          std::move(body),
          {},
          std::make_shared<bridge::Responder>(
              "other", command, 1, 2,
              [answer](bridge::CommandResponse response) { answer->set_value(response); })};
      EXPECT_EQ(app->modules().handle(module, invocation), bridge::ModuleRegistry::Lookup::Started);
      return answer->get_future();
    };
    auto made = invoke("menu", "new",
                       Json::parse(R"({"kind":"Menu","options":null,"handler":"__CHANNEL__:7"})"));
    ASSERT_EQ(made.wait_for(10s), std::future_status::ready);
    const auto menu = Json::parse(made.get().json);
    ASSERT_TRUE(menu.is_array()) << menu.dump();

    // Window other closes first: its Destroyed report is queued, so the registries still hold
    // its web view when the command looks for it, and the command's work for the main thread is
    // queued behind that report: the main thread lets the window go while the command is still
    // under way.
    app->destroy_window("other");
    const auto before = host->queue()->posted();
    auto answer =
        invoke(c.module, c.command, Json::parse(R"({"rid": )" + menu[0].dump() + c.extra + "}"));
    for (int i = 0; i < 2000 && host->queue()->posted() == before &&
                    answer.wait_for(0s) != std::future_status::ready;
         ++i)
      std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 2000 && answer.wait_for(0s) != std::future_status::ready; ++i) {
      host->pump();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    app->modules().wait_for_tasks();
    host->pump();
    EXPECT_EQ(host->window_ids().size(), 1u);
    EXPECT_EQ(host->destroyed_off_main_thread(), 0);
  }
}

}  // namespace
}  // namespace cadenzo::commands
