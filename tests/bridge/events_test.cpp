// Events on the native side: which listeners an emission reaches, what the hub asks pages to run,
// how it fails, and the event module and the shell's window events on the headless platform.

#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "app/core_modules.hpp"
#include "bridge/protocol.hpp"
#include "platform/headless/headless_platform.hpp"

namespace cadenzo::bridge {
namespace {

using namespace std::chrono_literals;
using Kind = EventTarget::Kind;

// The ids an emit script hands to the page: the JSON array it ends with.
std::vector<std::uint32_t> dispatched_ids(const std::string& script) {
  auto open = script.rfind('[');
  auto close = script.rfind(']');
  return Json::parse(script.substr(open, close - open + 1)).get<std::vector<std::uint32_t>>();
}

// A hub over a fake host that records every requested evaluation.
struct HubFixture {
  std::vector<std::string> live{"main"};
  std::vector<std::pair<std::string, std::string>> requests;
  std::set<std::string> failing;
  std::function<void()> during_request;
  EventHub hub{{[this] { return live; },
                [this](const std::string& webview, const std::string& script) -> Result<void> {
                  if (during_request)
                    during_request();
                  if (failing.contains(webview))
                    return make_error("cannot reach " + webview);
                  requests.emplace_back(webview, script);
                  return {};
                }}};
};

TEST(EventMatching, EveryListenerKindAgainstEveryWayOfEmitting) {
  const std::vector<EventTarget> listeners = {
      EventTarget::any(),
      EventTarget::labelled(Kind::AnyLabel, "main"),
      EventTarget::app(),
      EventTarget::labelled(Kind::Window, "main"),
      EventTarget::labelled(Kind::Webview, "main"),
      EventTarget::labelled(Kind::WebviewWindow, "main"),
      EventTarget::labelled(Kind::Window, "other"),
  };
  struct Case {
    const char* what;
    Recipients recipients;
    std::set<std::size_t> delivered;  // indices into `listeners`
  };
  const Case cases[] = {
      {"emit", Recipients::all(), {0, 1, 2, 3, 4, 5, 6}},
      {"to Any", Recipients::to(EventTarget::any()), {0, 1, 2, 3, 4, 5, 6}},
      {"to AnyLabel main",
       Recipients::to(EventTarget::labelled(Kind::AnyLabel, "main")),
       {0, 1, 3, 4, 5}},
      {"to App", Recipients::to(EventTarget::app()), {0, 2}},
      {"to Window main", Recipients::to(EventTarget::labelled(Kind::Window, "main")), {0, 1, 3}},
      {"to Webview main", Recipients::to(EventTarget::labelled(Kind::Webview, "main")), {0, 1, 4}},
      {"to WebviewWindow main",
       Recipients::to(EventTarget::labelled(Kind::WebviewWindow, "main")),
       {0, 1, 5}},
      {"to Window other", Recipients::to(EventTarget::labelled(Kind::Window, "other")), {0, 6}},
      {"shell event of window main", Recipients::window("main"), {0, 3, 5}},
      {"shell event of web view main", Recipients::webview("main"), {0, 4, 5}},
      {"shell event of window other", Recipients::window("other"), {0, 6}},
  };

  HubFixture f;
  std::map<std::uint32_t, std::size_t> page_index;
  std::vector<std::size_t> native_seen;
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    page_index[f.hub.listen_page("main", 0, "e", listeners[i], 100 + i).value()] = i;
    f.hub.listen("e", listeners[i], [i, &native_seen](const Event&) { native_seen.push_back(i); });
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.requests.clear();
    native_seen.clear();
    ASSERT_TRUE(f.hub.emit("e", "1", c.recipients).ok());
    ASSERT_EQ(f.requests.size(), 1u);
    std::set<std::size_t> pages;
    for (auto id : dispatched_ids(f.requests[0].second))
      pages.insert(page_index.at(id));
    EXPECT_EQ(pages, c.delivered);
    EXPECT_EQ(std::set<std::size_t>(native_seen.begin(), native_seen.end()), c.delivered);
    for (std::size_t i = 0; i < listeners.size(); ++i)
      EXPECT_EQ(matches(listeners[i], c.recipients), c.delivered.contains(i)) << i;
  }
}

TEST(EventTargets, DecodeAndCompactForm) {
  struct Case {
    const char* json;
    const char* compact_or_error;
    bool ok;
  };
  const Case cases[] = {
      {R"({"kind":"Any"})", R"({"kind":"Any"})", true},
      {R"({"label":"x","kind":"App"})", R"({"kind":"App"})", true},
      {R"({"label":"main","kind":"WebviewWindow"})", R"({"kind":"WebviewWindow","label":"main"})",
       true},
      {R"({"kind":"AnyLabel","label":"a \"q\""})", R"({"kind":"AnyLabel","label":"a \"q\""})",
       true},
      {R"({"kind":"Window"})", "missing field `label`", false},
      {R"({"kind":"Window","label":5})", "invalid type: integer `5`, expected a string", false},
      {R"({"label":"main"})", "missing field `kind`", false},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`",
       false},
      {R"("Any")", "invalid type: string \"Any\", expected internally tagged enum EventTarget",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto target = EventTarget::from_json(Json::parse(c.json));
    ASSERT_EQ(target.ok(), c.ok);
    EXPECT_EQ(c.ok ? target->to_json() : target.error().message, c.compact_or_error);
  }
}

TEST(EventNames, LettersOfAnyScriptDigitsAndFourMarks) {
  for (const char* good : {"", "a-b/c:d_e", "orrin://resize", "Ereignis_äöü", "事件1", "٣"})
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  for (const char* bad : {"a b", "a.b", "a'b", "a\"b", "a\\b", "a\nb", "\xff"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(EventHubDelivery, ScriptsPerWebViewFailuresAndUnlisten) {
  HubFixture f;
  f.live = {"main", "second", "quiet"};
  const auto a = f.hub.listen_page("main", 0, "e", EventTarget::any(), 7).value();
  const auto b = f.hub.listen_page("main", 0, "e", EventTarget::any(), 8).value();
  EXPECT_EQ(b, a + 1);
  // The listen script carries the id, the compact target and the handler.
  EXPECT_EQ(f.requests[0].second, bridge::protocol::listen_script("e", a, R"({"kind":"Any"})", 7));
  f.hub.listen_page("second", 0, "e", EventTarget::app(), 9).value();
  f.hub.listen_page("quiet", 0, "other", EventTarget::any(), 10).value();

  // A bad name delivers nothing.
  f.requests.clear();
  auto bad = f.hub.emit("a.b", "null", Recipients::all());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b");
  EXPECT_TRUE(f.requests.empty());

  // Web views without listeners of the name are skipped; one whose listeners all miss the target
  // still gets the script, with no ids.
  ASSERT_TRUE(
      f.hub.emit("e", "{\"k\":[1]}", Recipients::to(EventTarget::labelled(Kind::Window, "main")))
          .ok());
  ASSERT_EQ(f.requests.size(), 2u);
  std::map<std::string, std::string> by_webview(f.requests.begin(), f.requests.end());
  EXPECT_EQ(by_webview["main"],
            bridge::protocol::emit_script("e", "{\"k\":[1]}", std::vector<std::uint32_t>{a, b}));
  EXPECT_EQ(dispatched_ids(by_webview["second"]), std::vector<std::uint32_t>{});

  // A web view that is no longer live gets nothing, though its entries stay.
  f.live = {"main"};
  f.requests.clear();
  ASSERT_TRUE(f.hub.emit("e", "null", Recipients::all()).ok());
  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0].first, "main");

  // A failed request ends the emission with its error, and native listeners hear nothing.
  f.live = {"main", "second"};
  f.failing = {"main", "second"};
  int native_calls = 0;
  f.hub.listen("e", EventTarget::any(), [&](const Event&) { ++native_calls; });
  auto failed = f.hub.emit("e", "null", Recipients::all());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("cannot reach "));
  EXPECT_EQ(native_calls, 0);

  // A listen whose script cannot be requested records nothing but uses up its id.
  auto refused = f.hub.listen_page("main", 0, "late", EventTarget::any(), 1);
  EXPECT_FALSE(refused.ok());
  f.failing.clear();
  EXPECT_FALSE(f.hub.has_page_listener("late", [](const EventTarget&) { return true; }));
  EXPECT_GT(f.hub.listen_page("main", 0, "late", EventTarget::any(), 1).value(), b + 3);

  // Unlisten removes one id everywhere; unknown names and ids are fine.
  f.hub.unlisten_page("e", a);
  f.hub.unlisten_page("nothing", 12345);
  f.hub.unlisten_page("e", 99999);
  f.requests.clear();
  ASSERT_TRUE(f.hub.emit("e", "null", Recipients::all()).ok());
  by_webview = {f.requests.begin(), f.requests.end()};
  EXPECT_EQ(dispatched_ids(by_webview["main"]), std::vector<std::uint32_t>{b});
  EXPECT_EQ(native_calls, 1);

  // After a new page in "main" the listeners of the page before no longer count as listening,
  // those of other web views still do, and emissions still hand their ids to "main" (the page may
  // come back from the engine's back-forward cache).
  f.hub.page_committed("main");
  auto of_kind = [](Kind kind) { return [kind](const EventTarget& t) { return t.kind == kind; }; };
  EXPECT_FALSE(f.hub.has_page_listener("e", of_kind(Kind::Any)));
  EXPECT_TRUE(f.hub.has_page_listener("e", of_kind(Kind::App)));
  f.requests.clear();
  ASSERT_TRUE(f.hub.emit("e", "null", Recipients::all()).ok());
  by_webview = {f.requests.begin(), f.requests.end()};
  EXPECT_EQ(dispatched_ids(by_webview["main"]), std::vector<std::uint32_t>{b});
}

// A listen that arrived from a page which has gone by the time it runs is not the new page's
// listener: it must not hold the window open against a close, and the new page gets no script.
TEST(EventHubPages, AListenFromAPageThatHasGoneCountsForNoPage) {
  HubFixture f;
  auto any = [](const EventTarget&) { return true; };
  const auto first = f.hub.current_page("main");
  f.hub.page_committed("main");
  const auto second = f.hub.current_page("main");
  EXPECT_NE(first, second);
  f.hub.page_committed("other");
  EXPECT_NE(f.hub.current_page("other"), second);  // never reused, not even across web views

  // Sent by the first page, run after the second committed.
  ASSERT_TRUE(f.hub.listen_page("main", first, "close", EventTarget::any(), 1).ok());
  EXPECT_TRUE(f.requests.empty());
  EXPECT_FALSE(f.hub.has_page_listener("close", any));

  // The commit comes while the listen script is being requested: the script reached the new
  // page, but the id is not recorded, so no emission ever hands it over.
  f.during_request = [&] { f.hub.page_committed("main"); };
  ASSERT_TRUE(f.hub.listen_page("main", second, "close", EventTarget::any(), 2).ok());
  EXPECT_EQ(f.requests.size(), 1u);
  EXPECT_FALSE(f.hub.has_page_listener("close", any));
  EXPECT_EQ(f.hub.page_listener_count(), 0u);

  // The page that shows now listens as usual.
  f.during_request = nullptr;
  ASSERT_TRUE(
      f.hub.listen_page("main", f.hub.current_page("main"), "close", EventTarget::any(), 3).ok());
  EXPECT_TRUE(f.hub.has_page_listener("close", any));
}

// A page that reloads now and then listens anew each time. The hub keeps the listeners of the
// page showing now and of the few pages that listened before it, so the registry and the script
// of an emission stay the size of a few pages' listeners however many pages came before; a
// listen of an earlier page that arrives late adds nothing.
TEST(EventHubPages, ReloadsKeepTheListenersOfAFewPagesOnly) {
  constexpr std::size_t kKept = EventHub::kEarlierPagesKept + 1;
  HubFixture f;
  f.live = {"main", "second"};
  const auto kept = f.hub.listen_page("second", 0, "e0", EventTarget::any(), 1).value();
  const std::vector<std::string> names = {"e0", "e1", "e2"};
  std::deque<std::vector<std::uint32_t>> e0_by_page;  // the e0 listeners of the pages kept
  std::uint64_t page_before = 0;
  for (int reload = 0; reload < 200; ++reload) {
    SCOPED_TRACE(reload);
    f.hub.page_committed("main");
    const auto page = f.hub.current_page("main");
    e0_by_page.emplace_back();
    for (const auto& name : names)
      for (int twice = 0; twice < 2; ++twice) {
        const auto id = f.hub.listen_page("main", page, name, EventTarget::any(), 10).value();
        if (name == "e0")
          e0_by_page.back().push_back(id);
      }
    if (e0_by_page.size() > kKept)
      e0_by_page.pop_front();
    if (page_before != 0) {
      ASSERT_TRUE(f.hub.listen_page("main", page_before, "e0", EventTarget::any(), 11).ok());
    }
    page_before = page;

    std::vector<std::uint32_t> listening;
    for (const auto& ids : e0_by_page)
      listening.insert(listening.end(), ids.begin(), ids.end());
    ASSERT_EQ(f.hub.page_listener_count(), e0_by_page.size() * names.size() * 2 + 1);
    EXPECT_EQ(f.hub.page_listener_ids("main", "e0"), listening);
    f.requests.clear();
    ASSERT_TRUE(f.hub.emit("e0", "null", Recipients::all()).ok());
    std::map<std::string, std::string> by_webview(f.requests.begin(), f.requests.end());
    ASSERT_EQ(by_webview.size(), 2u);
    ASSERT_EQ(by_webview["main"], bridge::protocol::emit_script("e0", "null", listening));
    EXPECT_EQ(dispatched_ids(by_webview["second"]), std::vector<std::uint32_t>{kept});
  }
}

// A page left for another comes back from the engine's back-forward cache with its handlers: it
// still hears its listeners, however often the user goes back and forth, as long as no more
// than a few newer pages listened in between. Pages that do not listen (those that came back
// included) do not push earlier ones out.
TEST(EventHubPages, APageThatComesBackStillHearsItsListeners) {
  HubFixture f;
  auto listen = [&](std::uint32_t handler) {
    f.hub.page_committed("main");
    return f.hub.listen_page("main", f.hub.current_page("main"), "e", EventTarget::any(), handler)
        .value();
  };
  auto dispatched = [&] {
    f.requests.clear();
    EXPECT_TRUE(f.hub.emit("e", "null", Recipients::all()).ok());
    return f.requests.empty() ? std::vector<std::uint32_t>{} : dispatched_ids(f.requests[0].second);
  };
  const auto first = listen(1);
  const auto second = listen(2);
  for (int back_and_forth = 0; back_and_forth < 10; ++back_and_forth)
    f.hub.page_committed("main");
  EXPECT_EQ(dispatched(), (std::vector<std::uint32_t>{first, second}));

  std::vector<std::uint32_t> newer;
  for (std::size_t page = 0; page < EventHub::kEarlierPagesKept; ++page)
    newer.push_back(listen(3));
  std::vector<std::uint32_t> expected = {second};
  expected.insert(expected.end(), newer.begin(), newer.end());
  EXPECT_EQ(dispatched(), expected);
}

// Closing a web view drops its listeners. A listen of its page that is still on the way records
// nothing, whether it meets the close while its script is requested or arrives after it; a later
// web view with the same label starts from nothing.
TEST(EventHubPages, AClosedWebViewIsForgotten) {
  HubFixture f;
  f.live = {"main", "child"};
  auto of_child = [](const EventTarget& t) { return t.label == "child"; };
  const auto child_window = EventTarget::labelled(Kind::Window, "child");
  f.hub.page_committed("child");
  const auto page = f.hub.current_page("child");
  f.hub.listen_page("child", page, "e", child_window, 1).value();
  f.hub.listen_page("child", page, "e", child_window, 2).value();
  const auto main_id = f.hub.listen_page("main", 0, "e", EventTarget::any(), 3).value();
  ASSERT_EQ(f.hub.page_listener_count(), 3u);

  f.during_request = [&] {
    f.hub.webview_closed("child");
    f.live = {"main"};
  };
  ASSERT_TRUE(f.hub.listen_page("child", page, "e", child_window, 4).ok());
  f.during_request = nullptr;
  EXPECT_EQ(f.hub.page_listener_count(), 1u);
  EXPECT_FALSE(f.hub.has_page_listener("e", of_child));

  f.requests.clear();
  ASSERT_TRUE(f.hub.listen_page("child", page, "e", child_window, 5).ok());
  EXPECT_TRUE(f.requests.empty());
  EXPECT_EQ(f.hub.page_listener_count(), 1u);
  ASSERT_TRUE(f.hub.emit("e", "null", Recipients::all()).ok());
  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0], std::make_pair(std::string("main"),
                                          bridge::protocol::emit_script(
                                              "e", "null", std::vector<std::uint32_t>{main_id})));

  f.live = {"main", "child"};
  const auto again =
      f.hub.listen_page("child", f.hub.current_page("child"), "e", child_window, 6).value();
  EXPECT_TRUE(f.hub.has_page_listener("e", of_child));
  EXPECT_EQ(f.hub.page_listener_ids("child", "e"), std::vector<std::uint32_t>{again});
}

// A worker emits while pages come and go and listen: every emission hands the page the listeners
// of the pages kept at one moment, never those of a page dropped before it or a torn set.
TEST(EventHubPages, AnEmissionRacingNavigationsCarriesTheIdsOfThePagesKept) {
  std::mutex mutex;
  std::vector<std::vector<std::uint32_t>> emitted;
  EventHub hub{{[] { return std::vector<std::string>{"main"}; },
                [&](const std::string&, const std::string& script) -> Result<void> {
                  if (script.find(bridge::protocol::kListenersFunctionName) != std::string::npos) {
                    std::lock_guard lock(mutex);
                    emitted.push_back(dispatched_ids(script));
                  }
                  return {};
                }}};
  constexpr int kPages = 300;
  constexpr std::size_t kPerPage = 5;
  std::map<std::uint32_t, int> page_of_id;
  std::atomic<bool> done{false};
  std::atomic<int> emissions{0};
  std::thread worker([&] {
    while (!done.load()) {
      EXPECT_TRUE(hub.emit("e", "null", Recipients::all()).ok());
      ++emissions;
    }
  });
  // However the two threads are scheduled, pages keep coming until both have done a good share.
  for (int page = 0; page < kPages || emissions.load() < 20000; ++page) {
    hub.page_committed("main");
    const auto current = hub.current_page("main");
    for (std::size_t i = 0; i < kPerPage; ++i)
      page_of_id[hub.listen_page("main", current, "e", EventTarget::any(), 1).value()] = page;
  }
  done.store(true);
  worker.join();

  constexpr std::size_t kKept = EventHub::kEarlierPagesKept + 1;
  EXPECT_EQ(hub.page_listener_count(), kPerPage * kKept);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(emitted.empty());
  for (const auto& ids : emitted) {
    ASSERT_LE(ids.size(), kPerPage * kKept);
    // Oldest first, from consecutive pages that were kept together.
    for (std::size_t i = 1; i < ids.size(); ++i)
      ASSERT_LE(page_of_id.at(ids[i - 1]), page_of_id.at(ids[i])) << ::testing::PrintToString(ids);
    if (!ids.empty()) {
      ASSERT_LT(page_of_id.at(ids.back()) - page_of_id.at(ids.front()), static_cast<int>(kKept))
          << ::testing::PrintToString(ids);
    }
  }
}

// Native handlers and evaluation requests may listen and emit themselves: the hub's lock is not
// held across either (a held lock would deadlock these calls).
TEST(EventHubDelivery, HandlersAndRequestsMayReenterTheHub) {
  HubFixture f;
  f.hub.listen_page("main", 0, "e", EventTarget::any(), 1).value();
  int inner = 0;
  f.hub.listen("inner", EventTarget::any(), [&](const Event& event) {
    ++inner;
    EXPECT_EQ(event.payload, "2");
  });
  f.hub.listen("e", EventTarget::any(), [&](const Event& event) {
    EXPECT_EQ(event.payload, "[\"p\"]");
    ASSERT_TRUE(f.hub.emit("inner", "2", Recipients::all()).ok());
  });
  bool reentered = false;
  f.during_request = [&] {
    if (reentered)
      return;
    reentered = true;
    EXPECT_TRUE(f.hub.has_page_listener("e", [](const EventTarget&) { return true; }));
    f.hub.unlisten_page("nothing", 1);
  };
  std::thread emitter([&] { EXPECT_TRUE(f.hub.emit("e", "[\"p\"]", Recipients::all()).ok()); });
  emitter.join();
  EXPECT_TRUE(reentered);
  EXPECT_EQ(inner, 1);
}

// ---- The event module and the shell's events in the application, on the headless platform ---

using platform::headless::HeadlessPlatform;

class EventsInApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<app::App>(platform, config::build_compiled_in_context().value(),
                                     app::AppHooks{}, "key", app::Environment{});
    ASSERT_TRUE(
        app->start(app::core_modules_before_shared_state(), app::channel_data_module(*app)).ok());
    platform.pump();
    window = platform.window_ids().front();
    webview = platform.webview_ids(window).front();
  }

  // Runs one command as the local page of window main would; the body of the answer and
  // whether it went to the success callback.
  std::pair<bool, std::string> call(const std::string& command, const Json& body) {
    platform::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/plugin%3Aevent%7C" + command;
    const std::string text = body.dump();
    r.headers = {{"Content-Type", "application/json"},
                 {"Orrin-Invoke-Key", "key"},
                 {"Origin", "orrin://localhost"},
                 {"Orrin-Callback", "1"},
                 {"Orrin-Error", "2"}};
    r.body.assign(text.begin(), text.end());
    auto answer = std::make_shared<std::optional<platform::SchemeResponse>>();
    platform.send_scheme_request(webview, "ipc", std::move(r),
                                 [answer](platform::SchemeResponse s) { *answer = std::move(s); });
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         !*answer && std::chrono::steady_clock::now() < deadline;) {
      platform.pump();
      std::this_thread::sleep_for(1ms);
    }
    if (!*answer)
      return {false, "<no answer>"};
    const auto& s = **answer;
    const std::string* routed = find_header(s.headers, "Orrin-Response");
    return {routed && *routed == "ok", std::string(s.body.begin(), s.body.end())};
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
  bool pump_until(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + 2s;
         !done() && std::chrono::steady_clock::now() < deadline;) {
      platform.pump();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  int commits() { return platform.webview(webview)->commit_count; }

  HeadlessPlatform platform;
  std::unique_ptr<app::App> app;
  platform::WindowId window = 0;
  platform::WebViewId webview = 0;
};

TEST_F(EventsInApp, CommandsAnswerWithTheirResultsAndArgumentErrors) {
  const Json window_main = {{"kind", "Window"}, {"label", "main"}};
  auto first = call("listen", {{"event", "ping"}, {"target", window_main}, {"handler", 5}});
  auto second = call("listen", {{"event", "ping"}, {"target", window_main}, {"handler", 6}});
  ASSERT_TRUE(first.first && second.first) << first.second << second.second;
  EXPECT_EQ(std::stoul(second.second), std::stoul(first.second) + 1);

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
    EXPECT_EQ(call(c.command, c.body), std::make_pair(false, c.error));
  }
  // Nothing was registered by the failed listens: only the two ping listeners exist.
  EXPECT_FALSE(app->events().has_page_listener("ok", [](const EventTarget&) { return true; }));

  const std::size_t before = script_count();
  const auto resolved_null = std::make_pair(true, std::string("null"));
  const Json ping = {{"event", "ping"}};
  const Json deep = Json::parse(
      R"({"event":"ping","target":{"kind":"Webview","label":"main"},"payload":{"deep":[1,{"x":null}]}})");
  const Json unknown_id = Json::parse(R"({"event":"ping","eventId":4000000000})");
  EXPECT_EQ(call("emit", ping), resolved_null);
  EXPECT_EQ(call("emit_to", deep), resolved_null);
  EXPECT_EQ(call("unlisten", unknown_id), resolved_null);
  platform.pump();
  const std::vector<std::uint32_t> both = {static_cast<std::uint32_t>(std::stoul(first.second)),
                                           static_cast<std::uint32_t>(std::stoul(second.second))};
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
            .first);
  auto vetoing = call("listen", {{"event", "orrin://close-requested"},
                                 {"target", {{"kind", "WebviewWindow"}, {"label", "main"}}},
                                 {"handler", 2}});
  ASSERT_TRUE(vetoing.first);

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
                   {{"event", "orrin://close-requested"}, {"eventId", std::stoul(vetoing.second)}})
                  .first);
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
    EXPECT_TRUE(answer.first) << answer.second;
    return static_cast<std::uint32_t>(std::stoul(answer.second));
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
      ASSERT_TRUE(answer.first) << answer.second;
      if (name == "e0")
        e0_ids.push_back(static_cast<std::uint32_t>(std::stoul(answer.second)));
    }
    if (e0_ids.size() > kKept)
      e0_ids.pop_front();
    EXPECT_EQ(app->events().page_listener_count(), e0_ids.size() * names.size());
    const std::size_t before = script_count();
    ASSERT_EQ(call("emit", {{"event", "e0"}, {"payload", page}}),
              std::make_pair(true, std::string("null")));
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
