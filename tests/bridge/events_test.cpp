// Events on the native side: which listeners an emission reaches, what the hub asks pages to run,
// and how it fails.

#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/emitted_ids.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::bridge {
namespace {

using namespace std::chrono_literals;
using Kind = EventTarget::Kind;

// A hub over fake pages that record every requested evaluation.
struct HubFixture final : EventHub::Pages {
  std::vector<std::string> live{"main"};
  std::vector<std::pair<std::string, std::string>> requests;
  std::set<std::string> failing;
  std::function<void()> during_request;
  EventHub hub{*this};

  std::vector<std::string> webview_labels() const override { return live; }
  Result<void> deliver(const std::string& webview, std::string script) override {
    if (during_request)
      during_request();
    if (failing.contains(webview))
      return make_error("cannot reach " + webview);
    requests.emplace_back(webview, std::move(script));
    return {};
  }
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
  // One web view, main; the ids each emission hands its page are kept.
  struct Pages final : EventHub::Pages {
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> emitted;
    std::atomic<int> delivered{0};
    std::vector<std::string> webview_labels() const override { return {"main"}; }
    Result<void> deliver(const std::string&, std::string script) override {
      if (script.find(bridge::protocol::kListenersFunctionName) != std::string::npos) {
        std::lock_guard lock(mutex);
        emitted.push_back(dispatched_ids(script));
        ++delivered;
      }
      return {};
    }
  } pages;
  auto& mutex = pages.mutex;
  auto& emitted = pages.emitted;
  auto& delivered = pages.delivered;
  EventHub hub{pages};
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
  // However the two threads are scheduled, pages keep coming until both have done a good share,
  // and until emissions have met pages with listeners: on a busy machine the worker may get no
  // turn at all while the first pages come.
  for (int page = 0; page < kPages || emissions.load() < 20000 || delivered.load() < 2000; ++page) {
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

}  // namespace
}  // namespace cadenzo::bridge
