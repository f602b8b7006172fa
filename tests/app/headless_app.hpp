#pragma once

// The application as the program starts it, on the headless platform, with window main open, and
// the way its page calls a command: a request on the `ipc` scheme with the page's five headers,
// answered through the real command channel, dispatch and module. The tests of the commands, of
// dispatch and of events, and the command fuzzers, all build the application here, so that a
// change to how it is built is made in this one file. No test framework is needed (the fuzzers
// use it too): a failed start is reported by `started`.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/modules.hpp"
#include "bridge/command.hpp"
#include "config/build_settings.hpp"
#include "platform/headless/headless_platform.hpp"

namespace cadenzo::harness {

// How long a page waits for an answer before it counts as never given.
inline constexpr std::chrono::milliseconds kAnswerTimeout{10000};
inline constexpr const char* kLocalOrigin = "orrin://localhost";

// What came back for one call.
struct PageAnswer {
  bool arrived = false;
  platform::SchemeResponse response;

  std::string body() const { return {response.body.begin(), response.body.end()}; }
  std::string header(const std::string& name) const {
    const auto* value = bridge::find_header(response.headers, name);
    return value ? *value : "<absent>";
  }
  // Whether the page's success callback gets it (else its error callback).
  bool ok() const { return arrived && header("Orrin-Response") == "ok"; }
  // "ok:<body>", "error:<body>", or "<no answer>".
  std::string text() const {
    if (!arrived)
      return "<no answer>";
    return (ok() ? "ok:" : "error:") + body();
  }
};

struct HeadlessAppOptions {
  std::string invoke_key = "key";
  bridge::Environment environment{};
  // Empty: the platform's own single screen.
  std::vector<platform::Screen> screens{};
  platform::DirectoryConvention directories = platform::DirectoryConvention::MacOs;
  // Changes to the compiled-in context (permissions a test module needs, say).
  std::function<void(config::AppContext&)> adjust_context{};
  // The modules registered before the shared state; unset: the program's core modules.
  std::function<std::vector<std::unique_ptr<bridge::Module>>(app::App&)> modules{};
};

class HeadlessApp {
 public:
  explicit HeadlessApp(HeadlessAppOptions options = {}) : m_key(options.invoke_key) {
    if (!options.screens.empty())
      platform.set_screens(std::move(options.screens));
    platform.set_directory_convention(options.directories);
    auto context = config::build_compiled_in_context().value();
    if (options.adjust_context)
      options.adjust_context(context);
    app = std::make_unique<app::App>(platform, std::move(context), app::AppHooks{}, m_key,
                                     std::move(options.environment));
    auto modules = options.modules ? options.modules(*app) : app::command_modules(*app);
    started = app->start(std::move(modules), app::channel_data_module(*app));
    if (!started.ok())
      return;
    platform.pump();
    window = platform.window_ids().front();
    webview = platform.webview_ids(window).front();
  }

  // A command request as the page of window main sends it: `command` is the path after the
  // host ("plugin:menu|new", or percent-encoded).
  platform::SchemeRequest request(const std::string& command, const std::string& body,
                                  const std::string& origin = kLocalOrigin,
                                  const std::string& content_type = "application/json",
                                  std::optional<std::string> invoke_key = std::nullopt) const {
    platform::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/" + command;
    r.headers = {{"Content-Type", content_type},
                 {"Orrin-Invoke-Key", invoke_key.value_or(m_key)},
                 {"Origin", origin},
                 {"Orrin-Callback", "1"},
                 {"Orrin-Error", "2"}};
    r.body.assign(body.begin(), body.end());
    return r;
  }

  // Sends `r` from window main's page and runs the loop until it is answered or `wait` has
  // passed; then once more, so that what the answer queued has run too.
  PageAnswer send(platform::SchemeRequest r, std::chrono::milliseconds wait = kAnswerTimeout) {
    auto answer = std::make_shared<PageAnswer>();
    platform.send_scheme_request(webview, "ipc", std::move(r),
                                 [answer](platform::SchemeResponse response) {
                                   answer->arrived = true;
                                   answer->response = std::move(response);
                                 });
    const auto deadline = std::chrono::steady_clock::now() + wait;
    platform.pump();
    while (!answer->arrived && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      platform.pump();
    }
    platform.pump();
    return *answer;
  }

  PageAnswer call(const std::string& command, const std::string& body = "{}",
                  const std::string& origin = kLocalOrigin,
                  const std::string& content_type = "application/json") {
    return send(request(command, body, origin, content_type));
  }

  // Runs the loop until `done` holds or `wait` has passed; whether it holds.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds wait = kAnswerTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      platform.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Every script window main's page was asked to run, in order.
  const std::vector<std::string>& scripts() { return platform.webview(webview)->evaluated_scripts; }

  // Declared first: the application is taken apart before its platform.
  platform::headless::HeadlessPlatform platform;
  std::unique_ptr<app::App> app;
  Result<void> started;
  platform::WindowId window = 0;
  platform::WebViewId webview = 0;

 private:
  std::string m_key;
};

}  // namespace cadenzo::harness
