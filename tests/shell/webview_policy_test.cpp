// What a page asks of the application is decided by the shared web view, for every layer; the
// headless layer carries the answers out as the others do, so these tests see the product's
// behaviour as a user would.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "shell/webview.hpp"

namespace cadenzo::shell {
namespace {

using platform::headless::HeadlessPlatform;

class QuietWindow final : public platform::PlatformWindowDelegate {
 public:
  void on_resized() override {}
  void on_moved() override {}
  void on_close_requested() override {}
  void on_destroyed() override {}
  void on_focus_changed(bool) override {}
  void on_backing_properties_changed() override {}
  void on_theme_changed() override {}
};

constexpr const char* kPage = "https://app.example/work";

class WebViewPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowOptions window_options;
    window_options.title = "Policy";
    window_options.content_size = {800, 600};
    auto window = m_platform.create_window(window_options, m_window_delegate);
    ASSERT_TRUE(window.ok());
    m_window = std::move(window).value();
    platform::WebViewOptions options;
    options.url = kPage;
    WebView::Handlers handlers;
    handlers.committed = [this](WebView&) { ++m_commits; };
    auto webview = WebView::create(m_platform, *m_window, "main", "main", options, handlers);
    ASSERT_TRUE(webview.ok());
    m_webview = std::move(webview).value();
    m_platform.pump();
    ASSERT_EQ(m_commits, 1);
  }

  const platform::headless::HeadlessWebView& record() const {
    return *m_platform.webview(m_webview->native_id());
  }

  HeadlessPlatform m_platform;
  QuietWindow m_window_delegate;
  std::unique_ptr<platform::PlatformWindow> m_window;
  std::shared_ptr<WebView> m_webview;
  int m_commits = 0;
};

// Pages come from the service and from whatever it links to: none of them opens a window, and
// the page the user works in stays where it is.
TEST_F(WebViewPolicy, APageOpensNoWindowAndKeepsItsPlace) {
  for (const char* url : {"https://app.example/other", "https://elsewhere.example/", ""}) {
    SCOPED_TRACE(url);
    m_platform.open_window_from_page(m_webview->native_id(), url);
    m_platform.pump();
    EXPECT_EQ(m_platform.window_ids().size(), 1u);
    EXPECT_EQ(record().url, kPage);
  }
  EXPECT_EQ(m_commits, 1);
}

// Neither a response the view cannot show nor a download the page asks for puts a file on the
// user's disk, and the page stays.
TEST_F(WebViewPolicy, NothingAPageOffersIsSaved) {
  for (const char* url : {"https://app.example/song.wav", "https://cdn.example/mix.zip",
                          "data:application/octet-stream,x"}) {
    SCOPED_TRACE(url);
    m_platform.offer_download(m_webview->native_id(), url);
    m_platform.pump();
  }
  EXPECT_TRUE(record().saved_downloads.empty());
  EXPECT_EQ(record().url, kPage);
  EXPECT_EQ(m_commits, 1);
}

// A request for the camera, microphone or screen is put to the user naming the origins of the
// frames that may have asked, each once; one that no frame accounts for is denied unasked.
TEST_F(WebViewPolicy, TheMediaPromptNamesTheOriginsThatMayHaveAsked) {
  struct Case {
    bool camera, microphone, screen;
    std::vector<std::string> frame_urls;
    std::optional<std::string> question;  // nullopt: denied without asking
  };
  const Case cases[] = {
      {true,
       false,
       false,
       {"https://app.example/work"},
       "https://app.example wants to use your camera."},
      {false,
       true,
       false,
       {"https://app.example/a", "https://app.example/b?x"},
       "https://app.example wants to use your microphone."},
      {true,
       true,
       false,
       {"https://app.example/", "https://meet.example:8443/room"},
       "https://app.example or https://meet.example:8443 wants to use your camera and microphone."},
      {false,
       true,
       false,
       {"https://a.example/", "https://b.example/", "https://a.example/x", "https://c.example/"},
       "https://a.example or https://b.example or https://c.example wants to use your microphone."},
      {true,
       false,
       true,
       {"https://app.example/"},
       "https://app.example wants to use your screen."},
      {true, false, false, {""}, "a page without an address wants to use your camera."},
      {true, false, false, {"about:blank"}, "about:blank wants to use your camera."},
      {true, true, false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question.value_or("denied"));
    std::optional<std::optional<platform::MediaPrompt>> shown;
    m_platform.request_media(m_webview->native_id(),
                             {c.camera, c.microphone, c.screen, c.frame_urls},
                             [&](std::optional<platform::MediaPrompt> prompt) { shown = prompt; });
    m_platform.pump();
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->has_value(), c.question.has_value());
    if (!c.question)
      continue;
    EXPECT_EQ((*shown)->question, *c.question);
    EXPECT_EQ((*shown)->deny, "_Deny");
    EXPECT_EQ((*shown)->allow, "_Allow");
  }
}

// The mouse's back and forward buttons reach the page as the events a page gets on macOS (its
// buttons 3 and 4), over the element under the pointer; only the release moves the history, and
// only when the page lets it.
TEST_F(WebViewPolicy, HistoryButtonsReachThePageBeforeTheyMoveTheHistory) {
  using platform::HistoryButton;
  using platform::Modifier;
  struct Case {
    platform::HistoryButtonEvent event;
    std::vector<std::string> says;      // parts the script holds
    std::vector<std::string> not_says;  // parts it must not hold
  };
  const Case cases[] = {
      {{HistoryButton::Back, true, {10, 20}, 0, {}},
       {"const x = 10, y = 20;", "new MouseEvent('mousedown', { button: 3, buttons: 8,",
        "ctrlKey: false, metaKey: false, shiftKey: false, altKey: false"},
       {"history."}},
      {{HistoryButton::Back, false, {10.7, 20.2}, 0, {}},
       {"const x = 10, y = 20;", "new MouseEvent('mouseup', { button: 3, buttons: 0,",
        "if (proceed) history.back();"},
       {"history.forward"}},
      {{HistoryButton::Forward, true, {0, 0}, 1, Modifier::Control | Modifier::Shift},
       {"new MouseEvent('mousedown', { button: 4, buttons: 17,",
        "ctrlKey: true, metaKey: false, shiftKey: true, altKey: false"},
       {"history."}},
      {{HistoryButton::Forward, false, {5, 6}, 2 | 4, Modifier::Super | Modifier::Option},
       {"new MouseEvent('mouseup', { button: 4, buttons: 6,",
        "ctrlKey: false, metaKey: true, shiftKey: false, altKey: true",
        "if (proceed) history.forward();"},
       {"history.back"}},
  };
  for (const auto& c : cases) {
    const std::size_t before = record().evaluated_scripts.size();
    m_platform.press_history_button(m_webview->native_id(), c.event);
    m_platform.pump();
    ASSERT_EQ(record().evaluated_scripts.size(), before + 1);
    const std::string& script = record().evaluated_scripts.back();
    SCOPED_TRACE(script);
    for (const auto& part : c.says)
      EXPECT_NE(script.find(part), std::string::npos) << part;
    for (const auto& part : c.not_says)
      EXPECT_EQ(script.find(part), std::string::npos) << part;
    // Whatever the page does with it, the page stays until its script moves the history.
    EXPECT_EQ(record().url, kPage);
  }
}

}  // namespace
}  // namespace cadenzo::shell
