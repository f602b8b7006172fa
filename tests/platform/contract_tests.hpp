#pragma once

// The platform contract: what every layer promises the shared code, as one set of tests that
// each layer runs through a small harness of its own (headless_contract_test.cpp,
// gtk_contract_test.cpp), so that the layers cannot drift apart.
//
// A harness type `Layer` provides:
//   Layer()                                   makes a fresh platform on the calling thread
//   platform::Platform& platform()
//   bool run_until(std::function<bool()> done, std::chrono::milliseconds timeout)
//                                             turns the loop until done() or the time is up
//   void request_close(platform::PlatformWindow&)    the user's close button
//   void resize(platform::PlatformWindow&, platform::SizeF content_size)   a user's resize
//   void move_pointer(platform::PointF global)       the user moves the pointer there
//   void fetch(platform::PlatformWebView&, platform::SchemeRequest request)
//                                             the page fetches `request`, then posts
//                                             "fetched STATUS BODY" back through window.ipc
//   void choose_menu_entry(platform::PlatformWindow&, std::string text)
//                                             the user chooses the entry shown as `text` in the
//                                             application menu as the window shows it
//   std::optional<ShownMenuEntry> shown_menu_entry(platform::PlatformWindow&, std::string text)
//                                             how that entry shows; nullopt when it is not shown
//   void dismiss_popup()                      the user dismisses the open context menu, if any
//   void open_window_from_page(platform::PlatformWebView&, std::string url)
//                                             the page calls window.open(url)
// and every layer runs post_message_script(text) in its page as "post `text` through
// window.ipc" (the headless harness stands in for the page's script engine).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace cadenzo::platform::contract {

using namespace std::chrono_literals;

inline constexpr auto kTimeout = 20s;
inline constexpr const char* kScheme = "contract";
inline constexpr const char* kPageUrl = "contract://page/index.html";

// The one script shape the suite evaluates in pages.
inline std::string post_message_script(const std::string& text) {
  return "window.ipc.postMessage(" + nlohmann::json(text).dump() + ")";
}

// An entry of the application menu as the user sees it.
struct ShownMenuEntry {
  bool enabled = true;
  bool checked = false;
  bool operator==(const ShownMenuEntry&) const = default;
};

// Everything the delegates of one test hear, in order, with the checks that hold for every
// report: it comes on the main thread, and never from inside a call the test is making.
struct Log {
  explicit Log(Platform& p) : platform(p) {}
  void add(const std::string& entry) {
    EXPECT_TRUE(platform.is_main_thread()) << entry;
    EXPECT_FALSE(inside_call) << entry << " was reported from inside a call";
    entries.push_back(entry);
  }
  std::size_t count(const std::string& entry) const {
    return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
  }
  bool has(const std::string& entry) const { return count(entry) > 0; }

  Platform& platform;
  std::vector<std::string> entries;
  bool inside_call = false;
};

class WindowRecorder final : public PlatformWindowDelegate {
 public:
  explicit WindowRecorder(Log& log) : m_log(log) {}
  void on_resized() override {
    m_log.add("resized");
    if (when_resized)
      when_resized();
  }
  void on_moved() override { m_log.add("moved"); }
  void on_close_requested() override { m_log.add("close-requested"); }
  void on_destroyed() override { m_log.add("destroyed"); }
  void on_focus_changed(bool focused) override { m_log.add(focused ? "focus" : "blur"); }
  void on_backing_properties_changed() override { m_log.add("backing-properties"); }
  void on_theme_changed() override { m_log.add("theme"); }

  // Runs inside on_resized(), to look at the window as the delegate finds it then.
  std::function<void()> when_resized;

 private:
  Log& m_log;
};

class WebViewRecorder final : public PlatformWebViewDelegate {
 public:
  struct Request {
    std::string scheme;
    SchemeRequest request;
    std::unique_ptr<SchemeResponder> responder;
  };
  struct Message {
    std::string text;
    std::string frame_url;
  };

  explicit WebViewRecorder(Log& log) : m_log(log) {}
  void on_scheme_request(const std::string& scheme, SchemeRequest request,
                         std::unique_ptr<SchemeResponder> responder) override {
    m_log.add("request " + request.url);
    requests.push_back({scheme, std::move(request), std::move(responder)});
  }
  void on_script_message(const std::string& text, const std::string& frame_url) override {
    m_log.add("message " + text);
    messages.push_back({text, frame_url});
  }
  bool on_navigation(const std::string& url) override {
    m_log.add("navigation " + url);
    return true;
  }
  NewWindowAction on_new_window(const std::string& url) override {
    m_log.add("new-window " + url);
    return new_window_answer;
  }
  bool on_download(const std::string& url) override {
    m_log.add("download " + url);
    return false;
  }
  std::optional<MediaPrompt> on_media_request(const MediaRequest& request) override {
    std::string entry = "media";
    for (const auto& url : request.frame_urls)
      entry += " " + url;
    m_log.add(entry);
    return media_answer ? media_answer(request) : std::nullopt;
  }
  void on_history_button(const HistoryButtonEvent& event) override {
    m_log.add(std::string(event.button == HistoryButton::Back ? "back " : "forward ") +
              (event.pressed ? "pressed" : "released"));
    if (history_answer)
      history_answer(event);
  }
  void on_web_process_terminated() override { m_log.add("web-process-terminated"); }
  void on_page_committed() override { m_log.add("page-committed"); }

  Request* request_for(const std::string& url) {
    for (auto& request : requests)
      if (request.request.url == url)
        return &request;
    return nullptr;
  }
  std::vector<std::string> message_texts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages)
      texts.push_back(message.text);
    return texts;
  }

  std::vector<Request> requests;
  std::vector<Message> messages;
  NewWindowAction new_window_answer = NewWindowAction::Ignore;
  // The prompt for a request for capture devices; without it every request is denied unasked.
  std::function<std::optional<MediaPrompt>(const MediaRequest&)> media_answer;
  // What becomes of a history button; without it nothing.
  std::function<void(const HistoryButtonEvent&)> history_answer;

 private:
  Log& m_log;
};

class MenuRecorder final : public MenuDelegate {
 public:
  explicit MenuRecorder(Log& log) : m_log(log) {}
  void on_menu_activated(MenuEntryKey key) override { m_log.add("menu " + std::to_string(key)); }

 private:
  Log& m_log;
};

inline SchemeResponse text_response(const std::string& body,
                                    const std::string& type = "text/plain") {
  SchemeResponse response;
  response.headers = {{"Content-Type", type}, {"Access-Control-Allow-Origin", "*"}};
  response.body.assign(body.begin(), body.end());
  return response;
}

inline const std::string* header(const SchemeRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return &value;
  return nullptr;
}

template <typename Layer>
class PlatformContract : public ::testing::Test {
 protected:
  Platform& platform() { return layer.platform(); }

  // Runs `call` as the shared code would call the platform: nothing may be reported meanwhile.
  template <typename Call>
  decltype(auto) calling(Call&& call) {
    struct Inside {
      explicit Inside(Log& l) : log(l) { log.inside_call = true; }
      ~Inside() { log.inside_call = false; }
      Log& log;
    } inside(log);
    return call();
  }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout) {
    return layer.run_until(done, timeout);
  }
  // Turns the loop for a while, for things that must not happen.
  void settle(std::chrono::milliseconds time = 300ms) {
    layer.run_until([] { return false; }, time);
  }

  static WindowOptions window_options() {
    WindowOptions options;
    options.title = "Contract";
    options.content_size = {640, 480};
    return options;
  }

  std::unique_ptr<PlatformWindow> make_window(WindowRecorder& delegate,
                                              const WindowOptions& options = window_options()) {
    auto window = calling([&] { return platform().create_window(options, delegate); });
    EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().message);
    return window.ok() ? std::move(window).value() : nullptr;
  }

  std::unique_ptr<PlatformWebView> make_webview(PlatformWindow& window, WebViewRecorder& delegate,
                                                const std::string& url) {
    WebViewOptions options;
    options.url = url;
    options.schemes = {kScheme};
    options.incognito = true;
    options.application_id = "com.cadenzo.contract";
    auto webview = calling([&] { return platform().create_webview(window, options, delegate); });
    EXPECT_TRUE(webview.ok()) << (webview.ok() ? "" : webview.error().message);
    return webview.ok() ? std::move(webview).value() : nullptr;
  }

  // A web view showing the test page, committed: it answered the main document itself.
  std::unique_ptr<PlatformWebView> open_page(PlatformWindow& window, WebViewRecorder& delegate) {
    auto webview = make_webview(window, delegate, kPageUrl);
    if (!webview)
      return nullptr;
    calling([&] { webview->evaluate_script(post_message_script("committed")); });
    EXPECT_TRUE(run_until([&] { return delegate.request_for(kPageUrl) != nullptr; }));
    if (auto* page = delegate.request_for(kPageUrl))
      page->responder->respond(
          text_response("<!doctype html><title>contract</title><p>page</p>", "text/html"));
    EXPECT_TRUE(run_until([&] { return log.has("message committed"); }));
    return webview;
  }

  Layer layer;
  Log log{layer.platform()};
};

TYPED_TEST_SUITE_P(PlatformContract);

// The test's own steps for the main thread, bound to the test, which outlives every platform it
// drives.
inline bool post(Platform& platform, TaskQueue::Task task) {
  static const auto test = std::make_shared<Liveness>();
  return platform.queue()->post_while_alive(test, std::move(task));
}

// ---- The loop -----------------------------------------------------------------------------------

TYPED_TEST_P(PlatformContract, PostedTasksRunOnTheMainThreadInOrderUntilQuit) {
  Platform& platform = this->platform();
  std::vector<std::string> ran;
  bool main_thread_everywhere = true;
  auto task = [&](std::string name) {
    return [&, name] {
      main_thread_everywhere = main_thread_everywhere && platform.is_main_thread();
      ran.push_back(name);
    };
  };
  ASSERT_TRUE(post(platform, task("first")));
  bool worker_is_main = true;
  std::thread([&] {
    worker_is_main = platform.is_main_thread();
    post(platform, task("from a worker"));
    post(platform, task("second from the worker"));
  }).join();
  EXPECT_FALSE(worker_is_main);
  bool posted_after_quit = true;
  post(platform, [&] {
    ran.push_back("quitting");
    platform.quit(7);
    posted_after_quit = post(platform, task("posted after quit"));
  });
  post(platform, task("queued before quit"));

  EXPECT_EQ(platform.run(), 7);
  EXPECT_TRUE(main_thread_everywhere);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "from a worker", "second from the worker",
                                           "quitting"}));
  EXPECT_FALSE(posted_after_quit);
  bool late = true;
  std::thread([&] { late = post(platform, [] {}); }).join();
  EXPECT_FALSE(late);
}

// Work bound to an owner is called exactly once, and says whether the owner still lives: on the
// main thread when its turn comes, or where it is dropped once the loop has ended.
TYPED_TEST_P(PlatformContract, WorkBoundToAnOwnerIsCalledOnceAndHearsWhetherTheOwnerLives) {
  Platform& platform = this->platform();
  TaskQueue& queue = *platform.queue();
  struct Call {
    int count = 0;
    bool alive = false;
    bool on_main_thread = false;
  };
  std::map<std::string, Call> calls;
  auto record = [&](const std::string& name) {
    return [&, name](bool alive) {
      Call& call = calls[name];
      ++call.count;
      call.alive = alive;
      call.on_main_thread = platform.is_main_thread();
    };
  };
  auto living = std::make_shared<Liveness>();
  auto ending = std::make_shared<Liveness>();

  ASSERT_TRUE(post(platform, [&] { ending->end(); }));
  std::thread([&] {
    EXPECT_TRUE(queue.post_for(living, record("from a worker")));
    EXPECT_TRUE(queue.post_for(ending, record("owner ended before its turn")));
  }).join();
  bool ran_before_returning = false;
  bool queued_ran_before_returning = false;
  ASSERT_TRUE(post(platform, [&] {
    queue.post_for(living, record("run now"), OnMainThread::RunNow);
    ran_before_returning = calls.contains("run now");
    queue.post_for(living, record("queued on the main thread"));
    queued_ran_before_returning = calls.contains("queued on the main thread");
    post(platform, [&] { platform.quit(0); });
    queue.post_for(living, record("queued behind the quit"));
  }));
  EXPECT_EQ(platform.run(), 0);
  bool posted_late = true;
  bool told_before_returning = false;
  std::thread([&] {
    posted_late = queue.post_for(living, record("after the loop, from a worker"));
    told_before_returning = calls.contains("after the loop, from a worker");
  }).join();

  EXPECT_TRUE(ran_before_returning);
  EXPECT_FALSE(queued_ran_before_returning);
  EXPECT_FALSE(posted_late);
  EXPECT_TRUE(told_before_returning);
  struct Expected {
    const char* name;
    bool alive;
    std::optional<bool> on_main_thread;  // nullopt: wherever the loop dropped it
  };
  for (const Expected& expected : std::initializer_list<Expected>{
           {"from a worker", true, true},
           {"owner ended before its turn", false, true},
           {"run now", true, true},
           {"queued on the main thread", true, true},
           {"queued behind the quit", false, std::nullopt},
           {"after the loop, from a worker", false, false},
       }) {
    SCOPED_TRACE(expected.name);
    const Call& call = calls[expected.name];
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.alive, expected.alive);
    if (expected.on_main_thread) {
      EXPECT_EQ(call.on_main_thread, *expected.on_main_thread);
    }
  }
}

// Every batch of posted work, from whichever thread, is one "resumed" ... "cleared" bracket
// reported from the loop; the batch in which the loop quits gets no "cleared". Both layers report
// the same moments, so modules hear in tests what they hear in the program.
TYPED_TEST_P(PlatformContract, EachBatchOfPostedWorkIsReportedBeforeAndAfter) {
  Platform& platform = this->platform();
  Log& entries = this->log;
  struct Recorder final : PlatformDelegate {
    explicit Recorder(Log& l) : m_log(l) {}
    void on_launch_finished() override {}
    void on_resumed() override { m_log.add("resumed"); }
    void on_main_events_cleared() override { m_log.add("cleared"); }
    void on_terminate_requested() override {}
    Log& m_log;
  } recorder(entries);
  platform.set_delegate(&recorder);
  auto task = [&](std::string name) { return [&entries, name] { entries.add(name); }; };
  ASSERT_TRUE(post(platform, task("first")));
  ASSERT_TRUE(post(platform, task("second")));
  std::thread([&] { post(platform, task("from a worker")); }).join();
  post(platform, [&] {
    entries.add("posts and quits");
    post(platform, task("in a later batch"));
    post(platform, [&] {
      entries.add("quitting");
      platform.quit(0);
    });
  });
  EXPECT_EQ(platform.run(), 0);
  platform.set_delegate(nullptr);

  std::vector<std::string> tasks;
  bool in_batch = false;
  int batches = 0;
  for (const auto& entry : entries.entries) {
    SCOPED_TRACE(::testing::PrintToString(entries.entries));
    if (entry == "resumed") {
      EXPECT_FALSE(in_batch) << "a batch began inside another";
      in_batch = true;
      ++batches;
    } else if (entry == "cleared") {
      EXPECT_TRUE(in_batch) << "a batch ended that had not begun";
      in_batch = false;
    } else {
      EXPECT_TRUE(in_batch) << entry << " ran outside a batch";
      tasks.push_back(entry);
    }
  }
  EXPECT_EQ(tasks, (std::vector<std::string>{"first", "second", "from a worker", "posts and quits",
                                             "in a later batch", "quitting"}));
  EXPECT_GE(batches, 2) << "work posted by a task waits for the next batch";
  EXPECT_EQ(entries.entries.back(), "quitting") << "the batch that quit the loop reported its end";
}

// ---- Windows ------------------------------------------------------------------------------------

TYPED_TEST_P(PlatformContract, WindowStateReflectsTheOptionsItWasMadeWith) {
  struct Case {
    const char* name;
    std::function<void(WindowOptions&)> set;
    std::function<void(const WindowState&)> check;
  };
  const Case cases[] = {
      {"title and content size", [](WindowOptions&) {},
       [](const WindowState& s) {
         EXPECT_EQ(s.title, "Contract");
         EXPECT_EQ(s.content_rect.size, (SizeF{640, 480}));
         EXPECT_TRUE(s.visible && s.resizable && s.closable && s.decorated);
       }},
      {"not resizable", [](WindowOptions& o) { o.resizable = false; },
       [](const WindowState& s) { EXPECT_FALSE(s.resizable); }},
      {"not closable", [](WindowOptions& o) { o.closable = false; },
       [](const WindowState& s) { EXPECT_FALSE(s.closable); }},
      {"undecorated", [](WindowOptions& o) { o.decorated = false; },
       [](const WindowState& s) { EXPECT_FALSE(s.decorated); }},
      {"hidden", [](WindowOptions& o) { o.visible = false; },
       [](const WindowState& s) { EXPECT_FALSE(s.visible); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecorder delegate(this->log);
    auto options = this->window_options();
    c.set(options);
    auto window = this->make_window(delegate, options);
    ASSERT_TRUE(window);
    auto state = window->state();
    ASSERT_TRUE(state);
    c.check(*state);
  }
}

TYPED_TEST_P(PlatformContract, CloseReportsDestroyedOnceAndLaterFromTheLoop) {
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  this->calling([&] { window->close(); });
  EXPECT_FALSE(window->state());
  ASSERT_TRUE(this->run_until([&] { return this->log.has("destroyed"); }));
  this->calling([&] { window->close(); });  // the native window is gone: nothing happens
  this->settle();
  EXPECT_EQ(this->log.count("destroyed"), 1u);
  EXPECT_EQ(this->log.entries.back(), "destroyed");
}

TYPED_TEST_P(PlatformContract, UserCloseRequestLeavesTheWindowOpenUntilItIsClosed) {
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  this->layer.resize(*window, {700, 500});
  ASSERT_TRUE(this->run_until([&] { return this->log.has("resized"); }));
  EXPECT_EQ(window->state()->content_rect.size, (SizeF{700, 500}));
  this->layer.request_close(*window);
  ASSERT_TRUE(this->run_until([&] { return this->log.has("close-requested"); }));
  this->settle();
  EXPECT_TRUE(window->state()) << "a close request alone closed the window";
  this->calling([&] { window->close(); });
  ASSERT_TRUE(this->run_until([&] { return this->log.has("destroyed"); }));
  this->settle();
  EXPECT_EQ(this->log.entries,
            (std::vector<std::string>{"resized", "close-requested", "destroyed"}));
}

TYPED_TEST_P(PlatformContract, ADestroyedWindowObjectReportsNothingMore) {
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  this->layer.resize(*window, {700, 500});
  this->layer.request_close(*window);
  this->calling([&] { window.reset(); });
  this->settle();
  EXPECT_TRUE(this->log.entries.empty()) << ::testing::PrintToString(this->log.entries);
}

TYPED_TEST_P(PlatformContract, MaximisingFillsTheWorkAreaAndRestoringGivesTheFrameBack) {
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  this->settle();
  const RectF before = window->state()->frame;
  ASSERT_FALSE(window->state()->maximized);
  const RectF work_area = this->platform().screens().front().visible_frame;

  this->calling([&] { window->set_maximized(true); });
  ASSERT_TRUE(this->run_until([&] {
    return window->state()->maximized && window->state()->frame == work_area &&
           this->log.has("resized");
  })) << "frame "
      << window->state()->frame.size.width << " x " << window->state()->frame.size.height;

  this->log.entries.clear();
  this->calling([&] { window->set_maximized(false); });
  ASSERT_TRUE(this->run_until([&] {
    return !window->state()->maximized && window->state()->frame == before &&
           this->log.has("resized");
  }));
  // Already restored: nothing changes and nothing is reported.
  this->settle();
  this->log.entries.clear();
  this->calling([&] { window->set_maximized(false); });
  this->settle();
  EXPECT_EQ(window->state()->frame, before);
  EXPECT_FALSE(this->log.has("resized"));
}

// ---- Screens and the pointer --------------------------------------------------------------------

TYPED_TEST_P(PlatformContract, ScreensAreMeasuredFromThePrimaryScreensBottomLeft) {
  const auto screens = this->platform().screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.front().frame.origin, (PointF{0, 0}));
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    EXPECT_TRUE(std::isfinite(screen.scale_factor) && screen.scale_factor > 0);
    const RectF& f = screen.frame;
    const RectF& v = screen.visible_frame;
    EXPECT_GT(v.size.width * v.size.height, 0);
    EXPECT_TRUE(v.origin.x >= f.origin.x && v.origin.y >= f.origin.y &&
                v.origin.x + v.size.width <= f.origin.x + f.size.width &&
                v.origin.y + v.size.height <= f.origin.y + f.size.height)
        << "the work area is not inside the screen";
  }
}

TYPED_TEST_P(PlatformContract, CursorPositionIsInGlobalPoints) {
  const RectF primary = this->platform().screens().front().frame;
  for (const PointF point : {PointF{100, 200}, PointF{primary.size.width - 10, 5}}) {
    SCOPED_TRACE(std::to_string(point.x) + ", " + std::to_string(point.y));
    this->layer.move_pointer(point);
    EXPECT_TRUE(this->run_until([&] { return this->platform().cursor_position() == point; }, 5s))
        << "at " << this->platform().cursor_position().value_or(PointF{-1, -1}).x << ", "
        << this->platform().cursor_position().value_or(PointF{-1, -1}).y;
  }
}

// ---- Web views ----------------------------------------------------------------------------------

TYPED_TEST_P(PlatformContract, WebViewFillsTheContentAreaMeasuredFromItsBottomLeft) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->make_webview(*window, delegate, "");
  ASSERT_TRUE(webview);
  const SizeF content = window->state()->content_rect.size;
  // Before and after the first layout alike.
  EXPECT_EQ(webview->frame(), (RectF{{0, 0}, content}));
  this->settle();
  EXPECT_EQ(webview->frame(), (RectF{{0, 0}, content}));
}

TYPED_TEST_P(PlatformContract, AResizeIsReportedWhenTheWindowAndItsWebViewShowTheNewSize) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->make_webview(*window, delegate, "");
  ASSERT_TRUE(webview);
  this->settle();
  struct Seen {
    SizeF content;
    std::optional<RectF> webview_frame;
  };
  std::vector<Seen> seen;
  window_delegate.when_resized = [&] {
    seen.push_back({window->state()->content_rect.size, webview->frame()});
  };
  for (const SizeF size : {SizeF{700, 500}, SizeF{560, 420}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    seen.clear();
    this->layer.resize(*window, size);
    ASSERT_TRUE(this->run_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front().content, size);
    EXPECT_EQ(seen.front().webview_frame, (RectF{{0, 0}, size}));
    this->settle();
    EXPECT_EQ(seen.size(), 1u) << "one resize reported more than once";
  }
}

TYPED_TEST_P(PlatformContract, ScriptsEvaluatedBeforeTheFirstCommitRunAfterIt) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->make_webview(*window, delegate, kPageUrl);
  ASSERT_TRUE(webview);
  this->calling([&] { webview->evaluate_script(post_message_script("early")); });
  ASSERT_TRUE(this->run_until([&] { return delegate.request_for(kPageUrl) != nullptr; }));
  auto* page = delegate.request_for(kPageUrl);
  EXPECT_EQ(page->scheme, kScheme);
  EXPECT_EQ(page->request.method, "GET");
  // The main document is not answered yet, so nothing has committed and the script waits.
  this->settle();
  EXPECT_TRUE(delegate.messages.empty());
  this->calling([&] { webview->evaluate_script(post_message_script("second")); });
  page->responder->respond(text_response("<!doctype html><p>page</p>", "text/html"));
  ASSERT_TRUE(this->run_until([&] { return delegate.messages.size() == 2; }));
  EXPECT_EQ(delegate.message_texts(), (std::vector<std::string>{"early", "second"}));
  EXPECT_EQ(delegate.messages.front().frame_url, kPageUrl);
  // After the commit a script runs at once.
  this->calling([&] { webview->evaluate_script(post_message_script("late")); });
  ASSERT_TRUE(this->run_until([&] { return delegate.messages.size() == 3; }));
  EXPECT_EQ(delegate.messages.back().text, "late");
}

TYPED_TEST_P(PlatformContract, EveryCommitIsReportedOnceItsDocumentHasCome) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->open_page(*window, delegate);
  ASSERT_TRUE(webview);
  auto& entries = this->log.entries;
  auto position = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  EXPECT_EQ(this->log.count("page-committed"), 1u);
  EXPECT_LT(position("page-committed"), position("message committed"));

  // A navigation commits once its main document is answered, and a reload commits again.
  const std::string second = "contract://page/second.html";
  struct Step {
    const char* what;
    std::function<void()> start;
  };
  const Step steps[] = {
      {"navigation", [&] { webview->load_url(second); }},
      {"reload", [&] { webview->reload(); }},
  };
  std::size_t commits = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t requests = delegate.requests.size();
    this->calling(step.start);
    ASSERT_TRUE(this->run_until([&] {
      return delegate.requests.size() > requests && delegate.requests.back().request.url == second;
    }));
    auto document = std::move(delegate.requests.back().responder);
    this->settle();
    EXPECT_EQ(this->log.count("page-committed"), commits) << "reported before the document came";
    document->respond(text_response("<!doctype html><p>second</p>", "text/html"));
    ASSERT_TRUE(this->run_until([&] { return this->log.count("page-committed") == commits + 1; }));
    ++commits;
    const std::string text = std::string("after the ") + step.what;
    this->calling([&] { webview->evaluate_script(post_message_script(text)); });
    ASSERT_TRUE(this->run_until([&] { return this->log.has("message " + text); }));
  }
  this->settle();
  EXPECT_EQ(this->log.count("page-committed"), 3u);
}

// No layer makes a window for a page: the delegate decides what becomes of the request, and the
// layer carries that out.
TYPED_TEST_P(PlatformContract, APagesNewWindowIsRefusedOrLoadedInItsWebViewAsTheDelegateSays) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->open_page(*window, delegate);
  ASSERT_TRUE(webview);
  struct Case {
    NewWindowAction answer;
    std::string url;
  };
  const Case cases[] = {
      {NewWindowAction::Ignore, "contract://page/refused.html"},
      {NewWindowAction::LoadHere, "contract://page/here.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    delegate.new_window_answer = c.answer;
    const std::size_t commits = this->log.count("page-committed");
    this->layer.open_window_from_page(*webview, c.url);
    ASSERT_TRUE(this->run_until([&] { return this->log.has("new-window " + c.url); }));
    if (c.answer == NewWindowAction::Ignore) {
      this->settle();
      EXPECT_FALSE(delegate.request_for(c.url)) << "the refused page was loaded";
      EXPECT_FALSE(this->log.has("navigation " + c.url));
      EXPECT_EQ(this->log.count("page-committed"), commits);
      continue;
    }
    ASSERT_TRUE(this->run_until([&] { return delegate.request_for(c.url) != nullptr; }));
    EXPECT_TRUE(this->log.has("navigation " + c.url)) << "loaded without asking on_navigation";
    delegate.request_for(c.url)->responder->respond(
        text_response("<!doctype html><p>here</p>", "text/html"));
    ASSERT_TRUE(this->run_until([&] { return this->log.count("page-committed") == commits + 1; }));
  }
  this->settle();
  for (const auto& c : cases)
    EXPECT_EQ(this->log.count("new-window " + c.url), 1u) << c.url;
  EXPECT_EQ(this->log.count("page-committed"), 2u);
}

TYPED_TEST_P(PlatformContract, PageRequestsReachTheDelegateWithMethodHeadersAndBody) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->open_page(*window, delegate);
  ASSERT_TRUE(webview);
  SchemeRequest request;
  request.method = "POST";
  request.url = "contract://page/echo?x=1";
  request.headers = {{"Content-Type", "text/plain"}, {"X-Contract", "yes"}};
  request.body = {'h', 'e', 'l', 'l', 'o'};
  this->layer.fetch(*webview, request);
  ASSERT_TRUE(this->run_until([&] { return delegate.request_for(request.url) != nullptr; }));
  auto* echo = delegate.request_for(request.url);
  EXPECT_EQ(echo->scheme, kScheme);
  EXPECT_EQ(echo->request.method, "POST");
  ASSERT_TRUE(header(echo->request, "X-Contract"));
  EXPECT_EQ(*header(echo->request, "X-Contract"), "yes");
  EXPECT_EQ(std::string(echo->request.body.begin(), echo->request.body.end()), "hello");
  // Answered from a worker, as the application's handlers do.
  std::thread([&] { echo->responder->respond(text_response("echo:hello")); }).join();
  ASSERT_TRUE(this->run_until([&] { return this->log.has("message fetched 200 echo:hello"); }));
}

TYPED_TEST_P(PlatformContract, ARequestIsAnsweredAtMostOnceAndADroppedResponderLeavesItPending) {
  WindowRecorder window_delegate(this->log);
  WebViewRecorder delegate(this->log);
  auto window = this->make_window(window_delegate);
  ASSERT_TRUE(window);
  auto webview = this->open_page(*window, delegate);
  ASSERT_TRUE(webview);
  for (const char* path : {"contract://page/dropped", "contract://page/twice"})
    this->layer.fetch(*webview, SchemeRequest{"GET", path, {}, {}});
  ASSERT_TRUE(this->run_until([&] {
    return delegate.request_for("contract://page/dropped") &&
           delegate.request_for("contract://page/twice");
  }));
  delegate.request_for("contract://page/dropped")->responder.reset();
  auto& twice = *delegate.request_for("contract://page/twice")->responder;
  std::thread([&] { twice.respond(text_response("first")); }).join();
  twice.respond(text_response("second"));
  ASSERT_TRUE(this->run_until([&] { return this->log.has("message fetched 200 first"); }));
  this->settle(500ms);
  EXPECT_EQ(delegate.message_texts(), (std::vector<std::string>{"committed", "fetched 200 first"}));
}

TYPED_TEST_P(PlatformContract, AnswersAndCallsForAWebViewThatHasGoneAreDropped) {
  struct Case {
    const char* how;
    std::function<void(std::unique_ptr<PlatformWindow>&, std::unique_ptr<PlatformWebView>&)> go;
  };
  const Case cases[] = {
      {"its window closed", [](std::unique_ptr<PlatformWindow>& window,
                               std::unique_ptr<PlatformWebView>&) { window->close(); }},
      {"its object destroyed", [](std::unique_ptr<PlatformWindow>&,
                                  std::unique_ptr<PlatformWebView>& webview) { webview.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    WindowRecorder window_delegate(this->log);
    WebViewRecorder delegate(this->log);
    auto window = this->make_window(window_delegate);
    ASSERT_TRUE(window);
    auto webview = this->open_page(*window, delegate);
    ASSERT_TRUE(webview);
    this->layer.fetch(*webview, SchemeRequest{"GET", "contract://page/late", {}, {}});
    ASSERT_TRUE(this->run_until([&] { return delegate.request_for("contract://page/late"); }));
    this->calling([&] { c.go(window, webview); });
    if (webview) {
      EXPECT_FALSE(webview->frame());
      this->calling([&] { webview->evaluate_script(post_message_script("after")); });
    }
    auto& late = *delegate.request_for("contract://page/late")->responder;
    std::thread([&] { late.respond(text_response("too late")); }).join();
    const std::size_t messages = delegate.messages.size();
    this->settle();
    EXPECT_EQ(delegate.messages.size(), messages);
    webview.reset();
    window.reset();
    this->settle(50ms);
  }
}

// ---- Menus --------------------------------------------------------------------------------------

inline MenuEntry menu_entry(MenuEntryKey key, MenuKind kind, std::string text,
                            bool enabled = true) {
  MenuEntry entry;
  entry.key = key;
  entry.kind = kind;
  entry.id = "entry-" + std::to_string(key);
  entry.text = std::move(text);
  entry.enabled = enabled;
  return entry;
}

// File: Open, Dark (a check entry), Later (disabled) and Close This (the predefined Close Window).
inline MenuModel contract_menu() {
  auto file = menu_entry(1, MenuKind::Submenu, "File");
  auto close = menu_entry(5, MenuKind::Predefined, "Close This");
  close.action = PredefinedAction::CloseWindow;
  file.children = {menu_entry(2, MenuKind::MenuItem, "Open"),
                   menu_entry(3, MenuKind::Check, "Dark"),
                   menu_entry(4, MenuKind::MenuItem, "Later", false), close};
  return {100, {file}};
}

TYPED_TEST_P(PlatformContract, TheApplicationMenuShowsItsEntriesAndUpdatesOneInPlace) {
  MenuRecorder menus(this->log);
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  auto bar = this->calling([&] { return this->platform().create_menu_bar(*window, menus); });
  auto shown = [&](const std::string& text) { return this->layer.shown_menu_entry(*window, text); };
  this->calling([&] { bar->set_menu(contract_menu()); });
  ASSERT_TRUE(this->run_until([&] { return shown("Open").has_value(); }));
  const std::pair<const char*, std::optional<ShownMenuEntry>> before[] = {
      {"Open", ShownMenuEntry{true, false}},
      {"Dark", ShownMenuEntry{true, false}},
      {"Later", ShownMenuEntry{false, false}},
  };
  for (const auto& [text, expected] : before)
    EXPECT_EQ(shown(text), expected) << text;

  auto renamed = menu_entry(2, MenuKind::MenuItem, "Open Recent");
  auto checked = menu_entry(3, MenuKind::Check, "Dark");
  checked.checked = true;
  this->calling([&] {
    bar->update_entry(renamed);
    bar->update_entry(checked);
    bar->update_entry(menu_entry(4, MenuKind::MenuItem, "Later"));
    // An entry the menu does not show changes nothing.
    bar->update_entry(menu_entry(99, MenuKind::MenuItem, "Elsewhere"));
  });
  ASSERT_TRUE(this->run_until([&] { return shown("Open Recent").has_value(); }));
  const std::pair<const char*, std::optional<ShownMenuEntry>> after[] = {
      {"Open", std::nullopt},
      {"Dark", ShownMenuEntry{true, true}},
      {"Later", ShownMenuEntry{true, false}},
      {"Elsewhere", std::nullopt},
  };
  for (const auto& [text, expected] : after)
    EXPECT_EQ(shown(text), expected) << text;

  this->calling([&] { bar->set_menu(std::nullopt); });
  EXPECT_TRUE(this->run_until([&] { return !shown("Open Recent").has_value(); }));
  this->settle();
  EXPECT_EQ(std::count_if(this->log.entries.begin(), this->log.entries.end(),
                          [](const std::string& e) { return e.starts_with("menu "); }),
            0);
}

// The delegate hears the plain and check entries chosen, from the loop; a predefined entry is
// carried out by the layer (Close Window: the window is asked to close) and reported to no one.
TYPED_TEST_P(PlatformContract, AChosenEntryIsReportedFromTheLoopAndPredefinedOnesActThemselves) {
  MenuRecorder menus(this->log);
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  auto bar = this->calling([&] { return this->platform().create_menu_bar(*window, menus); });
  this->calling([&] { bar->set_menu(contract_menu()); });
  ASSERT_TRUE(
      this->run_until([&] { return this->layer.shown_menu_entry(*window, "Open").has_value(); }));
  this->layer.choose_menu_entry(*window, "Open");
  EXPECT_TRUE(this->run_until([&] { return this->log.has("menu 2"); }));
  this->layer.choose_menu_entry(*window, "Dark");
  EXPECT_TRUE(this->run_until([&] { return this->log.has("menu 3"); }));
  this->layer.choose_menu_entry(*window, "Close This");
  EXPECT_TRUE(this->run_until([&] { return this->log.has("close-requested"); }));
  this->settle();
  EXPECT_EQ(this->log.count("menu 2"), 1u);
  EXPECT_EQ(this->log.count("menu 3"), 1u);
  EXPECT_FALSE(this->log.has("menu 5"));
  EXPECT_TRUE(window->state()) << "Close Window closed the window without the delegate's word";
}

// `closed` runs once, from the loop: when the user dismisses the menu, when another context menu
// takes its place, or at once when there is nothing to show or no window to show it in.
TYPED_TEST_P(PlatformContract, AContextMenuReportsClosedOnceFromTheLoop) {
  MenuRecorder menus(this->log);
  WindowRecorder delegate(this->log);
  auto window = this->make_window(delegate);
  ASSERT_TRUE(window);
  auto closed = [&](std::string name) { return [this, name] { this->log.add("closed " + name); }; };
  MenuModel menu{200, {menu_entry(201, MenuKind::MenuItem, "Inspect")}};
  auto context = this->calling([&] { return this->platform().create_context_menu(menus); });

  this->calling([&] { context->show(*window, MenuModel{}, {}, closed("empty")); });
  EXPECT_TRUE(this->run_until([&] { return this->log.has("closed empty"); }));
  this->calling([&] { context->show(*window, menu, PointF{20, 30}, closed("first")); });
  this->calling([&] { context->show(*window, menu, {}, closed("second")); });
  EXPECT_TRUE(this->run_until([&] { return this->log.has("closed first"); }));
  this->layer.dismiss_popup();
  EXPECT_TRUE(this->run_until([&] { return this->log.has("closed second"); }));

  this->calling([&] { window->close(); });
  ASSERT_TRUE(this->run_until([&] { return this->log.has("destroyed"); }));
  this->calling([&] { context->show(*window, menu, {}, closed("gone")); });
  EXPECT_TRUE(this->run_until([&] { return this->log.has("closed gone"); }));
  this->settle();
  for (const char* name : {"closed empty", "closed first", "closed second", "closed gone"})
    EXPECT_EQ(this->log.count(name), 1u) << name;
}

REGISTER_TYPED_TEST_SUITE_P(
    PlatformContract, PostedTasksRunOnTheMainThreadInOrderUntilQuit,
    WorkBoundToAnOwnerIsCalledOnceAndHearsWhetherTheOwnerLives,
    EachBatchOfPostedWorkIsReportedBeforeAndAfter, WindowStateReflectsTheOptionsItWasMadeWith,
    CloseReportsDestroyedOnceAndLaterFromTheLoop,
    UserCloseRequestLeavesTheWindowOpenUntilItIsClosed, ADestroyedWindowObjectReportsNothingMore,
    MaximisingFillsTheWorkAreaAndRestoringGivesTheFrameBack,
    ScreensAreMeasuredFromThePrimaryScreensBottomLeft, CursorPositionIsInGlobalPoints,
    WebViewFillsTheContentAreaMeasuredFromItsBottomLeft,
    AResizeIsReportedWhenTheWindowAndItsWebViewShowTheNewSize,
    ScriptsEvaluatedBeforeTheFirstCommitRunAfterIt, EveryCommitIsReportedOnceItsDocumentHasCome,
    APagesNewWindowIsRefusedOrLoadedInItsWebViewAsTheDelegateSays,
    PageRequestsReachTheDelegateWithMethodHeadersAndBody,
    ARequestIsAnsweredAtMostOnceAndADroppedResponderLeavesItPending,
    AnswersAndCallsForAWebViewThatHasGoneAreDropped,
    TheApplicationMenuShowsItsEntriesAndUpdatesOneInPlace,
    AChosenEntryIsReportedFromTheLoopAndPredefinedOnesActThemselves,
    AContextMenuReportsClosedOnceFromTheLoop);

}  // namespace cadenzo::platform::contract
