// The window and web-view modules: what a page may learn about its window, the screens, the
// pointer and its web view, and the one window action it may take (toggling maximisation).
//
// Every command runs as a task on the worker pool. It reads its arguments there, then hands the
// read to the main thread, which owns the windows and answers from there; a loop that has ended
// answers with its error instead. The task does not wait: the main-thread hop is one post.

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "bridge/args.hpp"
#include "commands/modules.hpp"
#include "shell/window_geometry.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::CommandResponse;
using bridge::Invocation;

constexpr const char* kWindowNotFound = "window not found";
constexpr const char* kWebViewNotFound = "webview not found";

using shell::position_json;
using shell::rect_json;
using shell::size_json;

// The monitor record, or null for no screen.
OrderedJson monitor_json(const std::optional<platform::Screen>& screen,
                         const std::vector<platform::Screen>& screens) {
  if (!screen)
    return nullptr;
  const auto facts = shell::monitor_facts(*screen, shell::primary_height(screens));
  OrderedJson json;
  json["name"] = facts.name ? OrderedJson(*facts.name) : OrderedJson(nullptr);
  json["size"] = size_json(facts.frame.size);
  json["position"] = position_json(facts.frame.position);
  json["workArea"] = rect_json(facts.work_area);
  json["scaleFactor"] = facts.scale_factor;
  return json;
}

CommandResponse answer(const OrderedJson& json) {
  return CommandResponse::json_text(dump_json(json));
}

// Runs `read` on the main thread and answers the invocation there with what it returns. The task
// that calls this returns at once: no worker waits for the main thread, and the answer needs no
// hop back to it. A loop that has ended answers with its error instead.
template <typename Read>
void answer_on_main_thread(bridge::MainThread& main_thread, const Invocation& invocation,
                           Read read) {
  main_thread.post([responder = invocation.responder, read = std::move(read)](bool running) {
    if (!running)
      return responder->reject(platform::kLoopEndedError);
    auto result = read();
    if (!result)
      return responder->reject(result.error().message);
    responder->respond(std::move(*result));
  });
}

// What a window command reads on the main thread. The window's whole state costs round trips to
// the system on some platforms, so it is read only by commands that need it, and once.
class WindowView {
 public:
  WindowView(shell::Window& window, const platform::Platform& platform)
      : m_window(window), m_platform(platform) {}
  shell::Window& window() const { return m_window; }
  const platform::Platform& platform() const { return m_platform; }
  // nullopt once the native window is gone.
  const std::optional<platform::WindowState>& state() const {
    if (!m_state_read) {
      m_state = m_window.platform_window().state();
      m_state_read = true;
    }
    return m_state;
  }
  std::optional<shell::WindowFacts> facts() const {
    const auto& now = state();
    return now ? std::optional(m_window.facts(*now)) : std::nullopt;
  }

 private:
  shell::Window& m_window;
  const platform::Platform& m_platform;
  mutable std::optional<platform::WindowState> m_state;
  mutable bool m_state_read = false;
};

// An answer, or nullopt when the window has gone.
using Answer = std::optional<OrderedJson>;

// Reads that need the window's state or its facts in physical pixels.
template <typename F>
auto from_state(F f) {
  return [f](const WindowView& view) -> Answer {
    const auto& state = view.state();
    return state ? Answer(f(view, *state)) : std::nullopt;
  };
}
template <typename F>
auto from_facts(F f) {
  return [f](const WindowView& view) -> Answer {
    auto facts = view.facts();
    return facts ? Answer(f(*facts)) : std::nullopt;
  };
}

class WindowModule final : public bridge::Module {
 public:
  WindowModule(bridge::MainThread& main_thread, const shell::WindowRegistry& windows,
               const platform::Platform& platform)
      : m_main_thread(main_thread), m_windows(windows), m_platform(platform) {}
  std::string_view name() const override { return "window"; }

  std::vector<Command> commands() override {
    using State = platform::WindowState;
    auto flag = [this](std::string name, bool State::*member) {
      return fact(std::move(name), from_state([member](const WindowView&, const State& state) {
                    return OrderedJson(state.*member);
                  }));
    };
    // Any screen read, once the window is known to be there.
    auto screens = [this](std::string name, auto read) {
      return fact(std::move(name), from_state([read](const WindowView& view, const State& state) {
                    return read(view.platform().screens(), state);
                  }));
    };
    return {
        // Labels only: the worker never holds a window.
        Command::async("get_all_windows", bridge::answering([this](Invocation&) {
                         return Result<CommandResponse>(answer(all_windows()));
                       })),
        fact("scale_factor",
             [](const WindowView& view) -> Answer {
               auto scale = view.window().platform_window().scale_factor();
               return scale ? Answer(shell::checked_scale_factor(*scale)) : std::nullopt;
             }),
        fact("inner_position", from_facts([](const shell::WindowFacts& facts) {
               return position_json(facts.inner_position);
             })),
        fact("outer_position", from_facts([](const shell::WindowFacts& facts) {
               return position_json(facts.outer_position);
             })),
        fact("inner_size",
             [](const WindowView& view) -> Answer {
               auto size = view.window().inner_size();
               return size ? Answer(size_json(*size)) : std::nullopt;
             }),
        fact("outer_size", from_facts([](const shell::WindowFacts& facts) {
               return size_json(facts.outer_size);
             })),
        flag("is_fullscreen", &State::fullscreen),
        flag("is_minimized", &State::minimized),
        flag("is_maximized", &State::maximized),
        flag("is_focused", &State::focused),
        flag("is_decorated", &State::decorated),
        flag("is_resizable", &State::resizable),
        flag("is_maximizable", &State::maximizable),
        flag("is_minimizable", &State::minimizable),
        flag("is_closable", &State::closable),
        flag("is_visible", &State::visible),
        flag("is_enabled", &State::enabled),
        flag("is_always_on_top", &State::always_on_top),
        fact("title", from_state([](const WindowView&, const State& state) {
               return OrderedJson(state.title);
             })),
        fact("theme", from_state([](const WindowView&, const State& state) {
               return shell::theme_json(state.theme);
             })),
        screens("current_monitor",
                [](const std::vector<platform::Screen>& all, const State& state) {
                  return monitor_json(shell::screen_holding(all, state.frame), all);
                }),
        screens("primary_monitor",
                [](const std::vector<platform::Screen>& all, const State&) {
                  return monitor_json(all.empty() ? std::nullopt : std::optional(all.front()), all);
                }),
        Command::async("monitor_from_point", bridge::answering([this](Invocation& invocation) {
                         return monitor_from_point(invocation);
                       })),
        screens("available_monitors",
                [](const std::vector<platform::Screen>& all, const State&) {
                  OrderedJson list = OrderedJson::array();
                  for (const auto& screen : all)
                    list.push_back(monitor_json(screen, all));
                  return list;
                }),
        // The window is resolved, so that an unknown label fails, but plays no part. A system
        // without a pointer answers null.
        fact("cursor_position", from_state([](const WindowView& view, const State&) {
               const auto point = view.platform().cursor_position();
               if (!point)
                 return OrderedJson(nullptr);
               const auto physical = shell::cursor_physical(*point, view.platform().screens());
               OrderedJson json;
               json["x"] = physical.x;
               json["y"] = physical.y;
               return json;
             })),
        fact("internal_toggle_maximize", from_state([](const WindowView& view, const State& state) {
               auto& native = view.window().platform_window();
               if (!state.resizable)
                 return OrderedJson(nullptr);
               if (state.maximized)
                 native.set_maximized(false);
               else if (state.maximizable)
                 native.set_maximized(true);
               return OrderedJson(nullptr);
             })),
        // Mobile scenes and activities have no counterpart on a desktop.
        Command::not_provided("activity_name"),
        Command::not_provided("scene_identifier"),
    };
  }

 private:
  // A command that reads `label`, then answers with `read` of that window on the main thread.
  template <typename Read>
  Command fact(std::string name, Read read) {
    return Command::async(name, [this, name, read](Invocation& invocation) {
      auto label = Args(invocation, name).optional<std::string>("label");
      if (!label)
        return invocation.responder->reject(label.error().message);
      answer_from_window(invocation, *label, read);
    });
  }

  // Absent, null or empty `label`: the window of the calling web view.
  template <typename Read>
  void answer_from_window(const Invocation& invocation, const std::optional<std::string>& label,
                          Read read) {
    std::string wanted = label && !label->empty() ? *label : invocation.window_label;
    answer_on_main_thread(m_main_thread, invocation,
                          [this, wanted = std::move(wanted), read]() -> Result<CommandResponse> {
                            auto window = m_windows.get(wanted);
                            Answer result =
                                window ? read(WindowView(*window, m_platform)) : std::nullopt;
                            if (!result)
                              return make_error(kWindowNotFound);
                            return answer(*result);
                          });
  }

  // Answered on the main thread once the arguments are read.
  Result<bridge::AnsweredLater> monitor_from_point(Invocation& invocation) {
    Args args(invocation, "monitor_from_point");
    // Read in the order the command lists them: the window first, then the point.
    TRY_ASSIGN(label, args.optional<std::string>("label"));
    TRY_ASSIGN(x, args.required<double>("x"));
    TRY_ASSIGN(y, args.required<double>("y"));
    answer_from_window(invocation, label,
                       from_state([x, y](const WindowView& view, const platform::WindowState&) {
                         const auto screens = view.platform().screens();
                         return monitor_json(shell::screen_at_physical(screens, x, y), screens);
                       }));
    return bridge::AnsweredLater{};
  }

  OrderedJson all_windows() {
    OrderedJson labels = OrderedJson::array();
    for (auto& label : m_windows.labels())
      labels.push_back(std::move(label));
    return labels;
  }

  bridge::MainThread& m_main_thread;
  const shell::WindowRegistry& m_windows;
  const platform::Platform& m_platform;
};

class WebViewModule final : public bridge::Module {
 public:
  WebViewModule(bridge::MainThread& main_thread, const shell::WindowRegistry& windows,
                const shell::WebViewRegistry& webviews)
      : m_main_thread(main_thread), m_windows(windows), m_webviews(webviews) {}
  std::string_view name() const override { return "webview"; }

  std::vector<Command> commands() override {
    return {
        // Read on the main thread, which owns the web views: a worker never holds one, so none is
        // ever destroyed off it.
        Command::async("get_all_webviews",
                       [this](Invocation& invocation) {
                         answer_on_main_thread(
                             m_main_thread, invocation, [this]() -> Result<CommandResponse> {
                               OrderedJson list = OrderedJson::array();
                               for (const auto& webview : m_webviews.all()) {
                                 OrderedJson reference;
                                 reference["window_label"] = webview->window_label();
                                 reference["label"] = webview->label();
                                 list.push_back(std::move(reference));
                               }
                               return answer(list);
                             });
                       }),
        frame_fact("webview_position",
                   [](const platform::RectF& frame, const platform::RectF& content, double s) {
                     // Measured from the content area's top-left corner.
                     return position_json(shell::top_left_physical(frame, content.size.height, s));
                   }),
        frame_fact("webview_size",
                   [](const platform::RectF& frame, const platform::RectF&, double s) {
                     return size_json(shell::to_physical(frame.size, s));
                   }),
        // This build has no web inspector.
        Command::not_provided("internal_toggle_devtools"),
    };
  }

 private:
  // A command that reads `label`, then answers with `read` of that web view's frame, its
  // window's content area and scale factor, on the main thread.
  template <typename Read>
  Command frame_fact(std::string name, Read read) {
    return Command::async(name, [this, name, read](Invocation& invocation) {
      auto label = Args(invocation, name).optional<std::string>("label");
      if (!label)
        return invocation.responder->reject(label.error().message);
      std::string wanted = *label && !(*label)->empty() ? **label : invocation.webview_label;
      answer_on_main_thread(
          m_main_thread, invocation,
          [this, wanted = std::move(wanted), read]() -> Result<CommandResponse> {
            auto webview = m_webviews.get(wanted);
            auto window = webview ? m_windows.get(webview->window_label()) : nullptr;
            auto frame = webview ? webview->frame() : std::nullopt;
            auto state = window ? window->platform_window().state() : std::nullopt;
            if (!frame || !state)
              return make_error(kWebViewNotFound);
            return answer(read(*frame, state->content_rect,
                               shell::checked_scale_factor(state->scale_factor)));
          });
    });
  }

  bridge::MainThread& m_main_thread;
  const shell::WindowRegistry& m_windows;
  const shell::WebViewRegistry& m_webviews;
};

}  // namespace

std::unique_ptr<bridge::Module> make_window_module(bridge::MainThread& main_thread,
                                                   const shell::WindowRegistry& windows,
                                                   const platform::Platform& platform) {
  return std::make_unique<WindowModule>(main_thread, windows, platform);
}

std::unique_ptr<bridge::Module> make_webview_module(bridge::MainThread& main_thread,
                                                    const shell::WindowRegistry& windows,
                                                    const shell::WebViewRegistry& webviews) {
  return std::make_unique<WebViewModule>(main_thread, windows, webviews);
}

}  // namespace cadenzo::commands
