// The command channel end to end on the headless platform: requests go in through the platform's
// scheme and message deliveries, answers come back as scheme responses or evaluated scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/headless_app.hpp"
#include "base/thread_pool.hpp"
#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/transports.hpp"
#include "platform/headless/headless_platform.hpp"

namespace cadenzo::bridge {
namespace {

using namespace std::chrono_literals;

// A tiny module with one command of each kind.
class TestModule final : public Module {
 public:
  explicit TestModule(app::App*& app) : m_app(app) {}
  std::string_view name() const override { return "test"; }
  std::vector<Command> commands() override {
    return {
        Command::sync("sync",
                      [](Invocation& invocation) {
                        invocation.responder->resolve(std::holds_alternative<Json>(invocation.body)
                                                          ? std::get<Json>(invocation.body)
                                                          : Json("bytes"));
                      }),
        // Started on a worker by the registry; the sleep makes the answer clearly later.
        Command::async("async",
                       [](Invocation& invocation) {
                         std::this_thread::sleep_for(5ms);
                         invocation.responder->resolve("from a worker");
                       }),
        Command::sync("raw",
                      [](Invocation& invocation) {
                        invocation.responder->resolve_bytes({1, 2, 255});
                      }),
        Command::sync("fail", [](Invocation& invocation) { invocation.responder->reject("boom"); }),
        Command::sync("twice",
                      [](Invocation& invocation) {
                        invocation.responder->resolve(1);
                        invocation.responder->resolve(2);
                        invocation.responder->reject("late");
                      }),
        Command::sync("args", answering([](Invocation& invocation) -> Result<Json> {
                        Args args(invocation, "args");
                        TRY_ASSIGN(n, args.required<std::uint8_t>("n"));
                        TRY_ASSIGN(s, args.optional<std::string>("s"));
                        return Json{{"n", n}, {"s", s.value_or("<absent>")}};
                      })),
        Command::sync("channel", answering([this](Invocation& i) { return channel(i); })),
        // Hands its answer to the main thread, from a worker that holds no lock.
        Command::async("answer_from_main",
                       [this](Invocation& invocation) {
                         if (ModuleRegistry::held_by_this_thread())
                           return invocation.responder->reject("ran under the registry lock");
                         answer_from_main(invocation);
                       }),
        // Keeps a channel and its own answer past the command, as a module that reports later
        // would.
        Command::sync("keep",
                      [this](Invocation& invocation) {
                        kept_channel.emplace(77, invocation.webview_label,
                                             m_app->channel_data_queue(), m_app->scripts().sink());
                        kept_responder = invocation.responder;
                      }),
        // Answers from a thread of its own, a little later, as a module answering from a
        // native callback would: possibly after the application and its platform are gone.
        Command::sync("later",
                      [](Invocation& invocation) {
                        std::lock_guard lock(later_mutex);
                        const auto delay =
                            std::chrono::microseconds(later_answers.size() * 97 % 20000);
                        later_answers.emplace_back([responder = invocation.responder, delay] {
                          std::this_thread::sleep_for(delay);
                          responder->resolve("later");
                        });
                      }),
        // Waits for the test to open the gate before it hands its answer to the main thread.
        Command::async("gated_answer_from_main",
                       [this](Invocation& invocation) {
                         while (!gate_open.load())
                           std::this_thread::sleep_for(1ms);
                         answer_from_main(invocation);
                       }),
    };
  }

 private:
  Result<std::nullptr_t> channel(Invocation& invocation) {
    Args args(invocation, "channel");
    TRY_ASSIGN(value, args.required<std::string>("onEvent"));
    TRY_ASSIGN(id, parse_channel_value(value));
    auto json_size = args.required<std::size_t>("json").value();
    auto raw_size = args.required<std::size_t>("raw").value();
    Channel channel(id, invocation.webview_label, m_app->channel_data_queue(),
                    m_app->scripts().sink());
    channel.send_json("\"" + std::string(json_size - 2, 'j') + "\"");
    channel.send_bytes(Bytes(raw_size, 7));
    return nullptr;
  }

  // Answers from the main thread, or with the loop's end when the application has gone first.
  void answer_from_main(const Invocation& invocation) {
    m_app->main_thread().post([responder = invocation.responder](bool running) {
      if (!running)
        return responder->reject(platform::kLoopEndedError);
      responder->resolve("main thread ran it");
    });
  }

  app::App*& m_app;

 public:
  static inline std::atomic<bool> gate_open{false};
  static inline std::mutex later_mutex;
  static inline std::vector<std::thread> later_answers;
  static void join_later_answers() {
    std::lock_guard lock(later_mutex);
    for (auto& thread : later_answers)
      thread.join();
    later_answers.clear();
  }
  static inline std::optional<Channel> kept_channel;
  static inline std::shared_ptr<Responder> kept_responder;
};

class DispatchTest : public ::testing::Test {
 protected:
  static harness::HeadlessAppOptions options(app::App*& app_pointer) {
    return {
        .invoke_key = kKey,
        .adjust_context =
            [](config::AppContext& context) {
              for (const char* command :
                   {"sync", "async", "raw", "fail", "twice", "args", "channel", "unknown",
                    "answer_from_main", "gated_answer_from_main", "keep"})
                context.permissions.grant(
                    std::string("plugin:test|") + command,
                    {{"main"}, {}, {config::Origin::Kind::Local, {}}, std::nullopt});
            },
        // The core modules too: some of their commands write back what the page sent.
        .modules =
            [&app_pointer](app::App& app) {
              app_pointer = &app;
              auto modules = app::command_modules(app);
              modules.push_back(std::make_unique<TestModule>(app_pointer));
              return modules;
            },
    };
  }
  void SetUp() override { ASSERT_TRUE(headless.started.ok()); }

  using Answer = harness::PageAnswer;

  platform::SchemeRequest request(const std::string& command, const std::string& body,
                                  const std::string& origin = harness::kLocalOrigin,
                                  const std::string& key = kKey) {
    return headless.request(command, body, origin, "application/json", key);
  }

  Answer send(platform::SchemeRequest r, std::chrono::milliseconds wait = harness::kAnswerTimeout) {
    return headless.send(std::move(r), wait);
  }

  Answer call(const std::string& command, const std::string& body = "{}",
              const std::string& origin = harness::kLocalOrigin) {
    return headless.call(command, body, origin);
  }

  const std::vector<std::string>& scripts() { return headless.scripts(); }

  void settle() {
    for (int i = 0; i < 20; ++i) {
      platform.pump();
      std::this_thread::sleep_for(2ms);
    }
  }

  static constexpr const char* kKey = "0123456789abcdefghij";
  app::App* app_pointer = nullptr;
  harness::HeadlessApp headless{options(app_pointer)};
  platform::headless::HeadlessPlatform& platform = headless.platform;
  std::unique_ptr<app::App>& app = headless.app;
  const platform::WebViewId webview = headless.webview;
};

struct DispatchCase {
  const char* command;
  const char* body;
  const char* origin;
  const char* response;  // "ok:<json>" or "error:<json>"
};

TEST_F(DispatchTest, AnswersRefusalsAndMissingModulesOrCommands) {
  const char* remote = "https://app.cadenzo.example";
  const DispatchCase cases[] = {
      {"plugin%3Atest%7Csync", R"({"a":[1,2]})", "orrin://localhost", R"(ok:{"a":[1,2]})"},
      {"plugin:test|async", "{}", "orrin://localhost", R"(ok:"from a worker")"},
      {"plugin:test|fail", "{}", "orrin://localhost", R"(error:"boom")"},
      {"plugin:test|twice", "{}", "orrin://localhost", "ok:1"},
      {"plugin:test|sync", "{}", remote, R"(error:"Command plugin:test|sync not allowed by ACL")"},
      {"plugin:app|version", "{}", remote,
       R"(error:"Command plugin:app|version not allowed by ACL")"},
      {"plugin:tray|new", "{}", "orrin://localhost", R"(error:"plugin tray not found")"},
      {"plugin:test|unknown", "{}", "orrin://localhost", R"(error:"Command unknown not found")"},
      {"plugin:window", "{}", "orrin://localhost",
       R"(error:"Command plugin:window not allowed by ACL")"},
      {"Plugin:app|version", "{}", "orrin://localhost",
       R"(error:"Command Plugin:app|version not found")"},
      {"hello", "{}", remote, R"(error:"Command hello not allowed by ACL")"},
      // Origins with an empty host (pages from file://) are remote like any other.
      {"plugin:test|sync", "{}", "file://",
       R"(error:"Command plugin:test|sync not allowed by ACL")"},
      {"plugin:test|sync", "{}", "orrin://",
       R"(error:"Command plugin:test|sync not allowed by ACL")"},
      {"plugin:__ORRIN_CHANNEL__|fetch", "{}", remote, R"(error:"missing channel id header")"},
      {"plugin:test|args", R"({"n":7})", "orrin://localhost", R"(ok:{"n":7,"s":"<absent>"})"},
      {"plugin:test|args", R"({"n":7,"s":null})", "orrin://localhost",
       R"(ok:{"n":7,"s":"<absent>"})"},
      {"plugin:test|args", "{}", "orrin://localhost",
       R"(error:"invalid args `n` for command `args`: command args missing required key n")"},
      {"plugin:test|args", "[1]", "orrin://localhost",
       R"(error:"invalid args `n` for command `args`: command args missing required key n")"},
      {"plugin:test|args", R"({"n":256})", "orrin://localhost",
       R"(error:"invalid args `n` for command `args`: invalid value: integer `256`, expected u8")"},
      {"plugin:test|args", R"({"n":1.5})", "orrin://localhost",
       R"(error:"invalid args `n` for command `args`: invalid type: floating point `1.5`, expected u8")"},
      {"plugin:test|args", R"({"n":1,"s":3})", "orrin://localhost",
       R"(error:"invalid args `s` for command `args`: invalid type: integer `3`, expected a string")"},
      {"plugin:test|channel", R"({"onEvent":"__CHANNEL__:abc","json":3,"raw":1})",
       "orrin://localhost",
       R"(error:"invalid channel value `__CHANNEL__:abc`, expected a string in the `__CHANNEL__:ID` format")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.origin);
    auto answer = call(c.command, c.body, c.origin);
    ASSERT_TRUE(answer.arrived);
    EXPECT_EQ(answer.response.status, 200);
    const bool ok = answer.header("Orrin-Response") == "ok";
    EXPECT_EQ((ok ? "ok:" : "error:") + answer.body(), c.response);
  }
}

TEST_F(DispatchTest, RawBodiesAndRawAnswers) {
  auto r = request("plugin:test|raw", "");
  r.headers.erase(r.headers.begin());  // no content type: raw bytes
  auto answer = send(r);
  EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(answer.response.body, (Bytes{1, 2, 255}));

  auto args = request("plugin:test|args", "xyz");
  args.headers[0].second = "application/octet-stream";
  EXPECT_EQ(
      send(args).body(),
      R"("invalid args `n` for command `args`: command args expected a value for key n but the IPC call used a bytes payload")");
}

TEST_F(DispatchTest, MethodsAndUndecodableRequests) {
  auto options = request("plugin:test|sync", "");
  options.method = "OPTIONS";
  auto answer = send(options);
  EXPECT_EQ(answer.response.status, 200);
  EXPECT_EQ(answer.header("Access-Control-Allow-Headers"), "*");
  auto get = request("plugin:test|sync", "");
  get.method = "GET";
  answer = send(get);
  EXPECT_EQ(answer.response.status, 405);
  EXPECT_EQ(answer.body(), "only POST and OPTIONS are allowed");
  answer = call("plugin:test|sync", "{\"a\":");
  EXPECT_EQ(answer.response.status, 500);
  EXPECT_NE(answer.body().find("parse error"), std::string::npos);
}

TEST_F(DispatchTest, WrongInvokeKeyIsNeverAnsweredAndLogsOneLine) {
  ::testing::internal::CaptureStderr();
  auto answer = send(request("plugin:test|sync", "{}", "orrin://localhost", "wrong\"key"), 200ms);
  platform.post_script_message(
      webview,
      R"({"cmd":"plugin:test|sync","callback":1,"error":2,"payload":{},"__ORRIN_INVOKE_KEY__":"other\nline"})",
      "orrin://localhost/");
  settle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(answer.arrived);
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_NE(err.find("__ORRIN_INVOKE_KEY__"), std::string::npos);
  // Received values are quoted, so that a newline in one cannot start a second line.
  EXPECT_NE(err.find(R"("wrong\"key")"), std::string::npos);
  EXPECT_NE(err.find(R"("other\nline")"), std::string::npos);
  EXPECT_EQ(err.find(kKey), std::string::npos);
}

TEST_F(DispatchTest, MessageTransportAnswersByScript) {
  auto message = [&](const std::string& cmd, const std::string& payload) {
    return R"({"cmd":")" + cmd + R"(","callback":11,"error":12,"payload":)" + payload +
           R"(,"__ORRIN_INVOKE_KEY__":")" + kKey + "\"}";
  };
  platform.post_script_message(webview, message("plugin:test|raw", "{}"), "orrin://localhost/");
  platform.post_script_message(webview, message("plugin:test|fail", "{}"), "orrin://localhost/");
  platform.post_script_message(webview, message("plugin:test|sync", "{}"),
                               "https://app.cadenzo.example/");
  platform.post_script_message(webview, "{not json", "orrin://localhost/");
  platform.post_script_message(webview, message("plugin:test|sync", "{}"), "not a url");
  platform.post_script_message(webview, message("plugin:test|sync", "{}"),
                               "file:///home/u/page.html");
  settle();
  ASSERT_EQ(scripts().size(), 5u);
  EXPECT_EQ(scripts()[0], "window.__ORRIN_INTERNALS__.runCallback(11, [1,2,255])");
  EXPECT_EQ(scripts()[1], "window.__ORRIN_INTERNALS__.runCallback(12, \"boom\")");
  EXPECT_EQ(scripts()[2],
            "window.__ORRIN_INTERNALS__.runCallback(12, \"Command plugin:test|sync not allowed by "
            "ACL\")");
  EXPECT_TRUE(scripts()[3].starts_with("console.error(\"[json.exception.parse_error"));
  EXPECT_EQ(scripts()[4], scripts()[2]);
}

TEST_F(DispatchTest, ChannelPayloadsInlineBelowTheLimitsAndThroughFetchAbove) {
  for (auto [json, raw, inline_json, inline_raw] :
       {std::tuple{8191, 1023, true, true}, std::tuple{8192, 1024, false, false}}) {
    SCOPED_TRACE(json);
    platform.webview(webview);
    const std::size_t before = scripts().size();
    auto answer = call("plugin:test|channel", R"({"onEvent":"__CHANNEL__:77","json":)" +
                                                  std::to_string(json) + R"(,"raw":)" +
                                                  std::to_string(raw) + "}");
    EXPECT_EQ(answer.body(), "null");
    settle();
    ASSERT_EQ(scripts().size(), before + 3);
    const auto& json_script = scripts()[before];
    const auto& raw_script = scripts()[before + 1];
    EXPECT_EQ(json_script.starts_with("window.__ORRIN_INTERNALS__.runCallback(77, { message: \"j"),
              inline_json);
    EXPECT_TRUE(json_script.ends_with(", index: 0 })") || !inline_json);
    EXPECT_EQ(raw_script.starts_with(
                  "window.__ORRIN_INTERNALS__.runCallback(77, { message: new Uint8Array(["),
              inline_raw);
    EXPECT_EQ(scripts()[before + 2],
              "window.__ORRIN_INTERNALS__.runCallback(77, { end: true, index: 2 })");
    if (!inline_json) {
      // The page fetches each payload once by its data id.
      for (auto [script, content_type] : {std::pair{json_script, "application/json"},
                                          std::pair{raw_script, "application/octet-stream"}}) {
        auto at = script.find("'Orrin-Channel-Id': '") + 21;
        auto id = script.substr(at, script.find('\'', at) - at);
        auto fetch = request("plugin:__ORRIN_CHANNEL__|fetch", "", "https://app.cadenzo.example");
        fetch.headers.emplace_back("Orrin-Channel-Id", id);
        auto first = send(fetch);
        EXPECT_EQ(first.header("Content-Type"), content_type);
        EXPECT_EQ(first.response.body.size(),
                  content_type == std::string("application/json") ? 8192u : 1024u);
        EXPECT_EQ(send(fetch).body(), "\"data not found\"");
      }
    }
  }
}

TEST_F(DispatchTest, HugeHeadersBadPathsAndFloodsEndInClearAnswers) {
  auto huge = request("plugin:test|sync", "{}");
  huge.headers.emplace_back("X-Huge", std::string(1 << 20, 'h'));
  EXPECT_EQ(send(huge).body(), "{}");
  auto huge_origin =
      request("plugin:test|sync", "{}", "https://" + std::string(1 << 20, 'a') + ".example");
  EXPECT_EQ(send(huge_origin).body(), R"("Command plugin:test|sync not allowed by ACL")");
  auto bad_path = request("plugin%3Atest%7C%FF%FE", "{}");
  EXPECT_EQ(send(bad_path).body(),
            "\"Command plugin:test|\xEF\xBF\xBD\xEF\xBF\xBD not allowed by ACL\"");

  // A flood: every request answered exactly once, sync and async alike.
  constexpr int kFlood = 3000;
  auto answered = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kFlood; ++i) {
    auto r = request(i % 2 ? "plugin:test|async" : "plugin:test|twice", "{}");
    platform.send_scheme_request(webview, "ipc", std::move(r),
                                 [answered](platform::SchemeResponse) { ++*answered; });
  }
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (*answered < kFlood && std::chrono::steady_clock::now() < deadline) {
    platform.pump();
    std::this_thread::sleep_for(1ms);
  }
  settle();
  EXPECT_EQ(*answered, kFlood);
}

// Page JSON nested without bound would take the process down wherever the value is copied or
// written back (answers, event payloads). Both transports refuse it before any module sees it,
// with a text that says why; up to the limit it goes through every road that writes it back.
TEST_F(DispatchTest, DeeplyNestedJsonIsRefusedOnBothTransportsAndEchoedUpToTheLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Road {
    const char* command;
    // A body nesting `depth` levels in all.
    std::function<std::string(std::size_t depth)> body;
    // The answer at the limit.
    std::function<std::string()> answer;
  };
  const Road roads[] = {
      {"plugin:test|sync", [&](std::size_t depth) { return nested(depth); },
       [&] { return nested(kMaxJsonDepth); }},
      {"plugin:event|emit",
       [&](std::size_t depth) { return R"({"event":"deep","payload":)" + nested(depth - 1) + "}"; },
       [] { return std::string("null"); }},
  };
  const std::string refusal = "JSON nested deeper than 128 levels at byte ";
  for (const auto& road : roads) {
    SCOPED_TRACE(road.command);
    // The scheme transport.
    auto at_limit = call(road.command, road.body(kMaxJsonDepth));
    EXPECT_EQ(at_limit.header("Orrin-Response"), "ok");
    EXPECT_EQ(at_limit.body(), road.answer());
    for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100000}}) {
      auto refused = call(road.command, road.body(depth));
      EXPECT_EQ(refused.response.status, 500);
      EXPECT_TRUE(refused.body().starts_with(refusal)) << refused.body().substr(0, 200);
    }
    EXPECT_EQ(call("plugin:test|sync", nested(100000)).body(), refusal + "129");

    // The message transport: the payload nests as deeply as a scheme body may.
    auto message = [&](const std::string& payload) {
      return R"({"cmd":")" + std::string(road.command) +
             R"(","callback":11,"error":12,"payload":)" + payload + R"(,"__ORRIN_INVOKE_KEY__":")" +
             kKey + "\"}";
    };
    const std::size_t before = scripts().size();
    platform.post_script_message(webview, message(road.body(kMaxJsonDepth)), "orrin://localhost/");
    platform.post_script_message(webview, message(road.body(100000)), "orrin://localhost/");
    for (int i = 0; i < 500 && scripts().size() < before + 2; ++i) {
      platform.pump();
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(scripts().size(), before + 2);
    // The refusal is decoded on the main thread, the answer may come from a worker.
    std::vector<std::string> seen(scripts().begin() + static_cast<std::ptrdiff_t>(before),
                                  scripts().end());
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(seen[0].starts_with("console.error(\"" + refusal)) << seen[0].substr(0, 200);
    EXPECT_EQ(seen[1], "window.__ORRIN_INTERNALS__.runCallback(11, " + road.answer() + ")");
  }
}

TEST_F(DispatchTest, AnswersForAWebViewThatHasGoneAreDropped) {
  auto answer = std::make_shared<bool>(false);
  platform.send_scheme_request(webview, "ipc", request("plugin:test|async", "{}"),
                               [answer](platform::SchemeResponse) { *answer = true; });
  platform.pump();  // the request is dispatched; its worker answers later
  app->destroy_window("main");
  std::this_thread::sleep_for(50ms);
  platform.pump();
  EXPECT_FALSE(*answer);
}

// An asynchronous command runs on a worker that the registry started after letting go of its lock,
// and may hand its answer to the main thread.
TEST_F(DispatchTest, AsyncCommandsRunOutsideTheRegistryLockAndMayAnswerFromTheMainThread) {
  auto answer = call("plugin:test|answer_from_main");
  ASSERT_TRUE(answer.arrived);
  EXPECT_EQ(answer.header("Orrin-Response"), "ok");
  EXPECT_EQ(answer.body(), R"("main thread ran it")");
}

// Taking the application apart waits for the asynchronous commands still running; what one hands
// to the main thread meanwhile is told that the application has gone, and answers with the loop's
// end.
TEST_F(DispatchTest, TakingTheApplicationApartAnswersWhatCommandsHandToTheMainThread) {
  TestModule::gate_open.store(false);
  auto answer = std::make_shared<Answer>();
  platform.send_scheme_request(webview, "ipc", request("plugin:test|gated_answer_from_main", "{}"),
                               [answer](platform::SchemeResponse s) {
                                 answer->arrived = true;
                                 answer->response = std::move(s);
                               });
  platform.pump();  // delivers the request: the command starts on a worker and waits at the gate
  // Nothing turns the loop while the application is taken apart, whichever comes first: the
  // command's hand-over to the main thread or the start of the teardown.
  std::thread opener([] {
    std::this_thread::sleep_for(10ms);
    TestModule::gate_open.store(true);
  });
  // The application owns its windows and web views now; the test keeps the page open while the
  // application is taken apart, as the native side would until the process ends.
  auto page_window = app->windows().get("main");
  auto page = app->webviews().get("main");
  app.reset();
  opener.join();
  for (int i = 0; i < 20 && !answer->arrived; ++i) {
    platform.pump();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(answer->arrived);
  EXPECT_EQ(answer->header("Orrin-Response"), "error");
  EXPECT_EQ(answer->body(), R"("the event loop has ended")");
}

// A module may keep a channel and an answer past its command: the channel's end message goes out
// when its last holder lets go, the answer on the message transport may come later from another
// thread. Once the application is gone, neither may reach into it: both are dropped.
TEST_F(DispatchTest, AChannelAndAnAnswerKeptPastTheApplicationReachNothing) {
  platform.post_script_message(
      webview,
      R"({"cmd":"plugin:test|keep","callback":11,"error":12,"payload":{},"__ORRIN_INVOKE_KEY__":")" +
          std::string(kKey) + "\"}",
      "orrin://localhost/");
  settle();
  ASSERT_TRUE(TestModule::kept_channel && TestModule::kept_responder);
  // While the application lives, the channel reaches the page.
  TestModule::kept_channel->send_json("1");
  settle();
  ASSERT_FALSE(scripts().empty());
  EXPECT_EQ(scripts().back(),
            "window.__ORRIN_INTERNALS__.runCallback(77, { message: 1, index: 0 })");

  // The page stays open while the application is taken apart, as the native side would keep it
  // until the process ends. A sink that still reached the destroyed application would read freed
  // memory here: the asan preset (a CI stage) reports that even where nothing shows in a script.
  auto page_window = app->windows().get("main");
  auto page = app->webviews().get("main");
  const std::size_t before = scripts().size();
  app.reset();
  std::thread([] {
    TestModule::kept_responder->resolve("late");
    TestModule::kept_responder.reset();
    TestModule::kept_channel.reset();  // the end message
  }).join();
  settle();
  EXPECT_EQ(scripts().size(), before);
}

// The application exits while answers are on their way on both transports: some come before the
// loop ends, some while the application is taken apart, some after it and its platform are gone.
// Each is dropped without touching what has gone. Under ThreadSanitizer (the tsan preset) this is
// the check that the exit is free of data races.
TEST(DispatchExit, AnExitWithAnswersInFlightDropsThemSafely) {
  constexpr const char* kKey = "0123456789abcdefghij";
  app::App* app_pointer = nullptr;
  auto headless = std::make_unique<harness::HeadlessApp>(harness::HeadlessAppOptions{
      .invoke_key = kKey,
      .adjust_context =
          [](config::AppContext& context) {
            for (const char* command : {"plugin:test|later", "plugin:test|async"})
              context.permissions.grant(
                  command, {{"main"}, {}, {config::Origin::Kind::Local, {}}, std::nullopt});
          },
      .modules =
          [&app_pointer](app::App& app) {
            app_pointer = &app;
            std::vector<std::unique_ptr<Module>> modules;
            modules.push_back(std::make_unique<TestModule>(app_pointer));
            return modules;
          },
  });
  ASSERT_TRUE(headless->started.ok());
  auto* platform = &headless->platform;
  auto& app = headless->app;
  const auto webview = headless->webview;

  auto answered = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 200; ++i) {
    const std::string command = i % 4 == 0 ? "plugin:test|async" : "plugin:test|later";
    platform->send_scheme_request(webview, "ipc", headless->request(command, "{}"),
                                  [answered](platform::SchemeResponse) { ++*answered; });
    platform->post_script_message(
        webview,
        R"({"cmd":")" + command +
            R"(","callback":1,"error":2,"payload":{},"__ORRIN_INVOKE_KEY__":")" + kKey + "\"}",
        "orrin://localhost/");
  }
  // Queued behind the requests, so that every one of them is dispatched first.
  platform->request_terminate();
  auto code = app->run();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  headless.reset();  // the application, then its platform
  TestModule::join_later_answers();
  // Only answers that came while the loop ran reached the page; none came after.
  EXPECT_LT(answered->load(), 200);
}

}  // namespace
}  // namespace cadenzo::bridge
