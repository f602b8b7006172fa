#pragma once

// Command modules plug into the application here: a name (the module part of
// "plugin:NAME|cmd"), an initialisation hook called once at start, an event hook that sees every
// run event, and a table that declares each of the module's commands once. A module is given the
// services it calls when it is made, before it is registered.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "bridge/command.hpp"
#include "shell/run_event.hpp"

namespace cadenzo::bridge {

// How a command runs.
enum class CommandMode {
  // Inside dispatch, on the thread that dispatches (the main thread), with the registry's lock
  // held until the handler returns. For commands that only read or compute.
  Sync,
  // As a task on the worker pool, started by the registry after it let go of its lock. For
  // commands that hand work to the main thread, emit events or take long.
  Async,
  // Granted by the permission set but not built here: answers "Command {name} not found" like an
  // unknown name, and says so in the table instead of by omission.
  NotProvided,
};

struct Command {
  std::string name;
  CommandMode mode = CommandMode::Sync;
  // Answers through invocation.responder, now or later. Empty for NotProvided.
  std::function<void(Invocation&)> handler;

  static Command sync(std::string name, std::function<void(Invocation&)> handler) {
    return {std::move(name), CommandMode::Sync, std::move(handler)};
  }
  static Command async(std::string name, std::function<void(Invocation&)> handler) {
    return {std::move(name), CommandMode::Async, std::move(handler)};
  }
  static Command not_provided(std::string name) {
    return {std::move(name), CommandMode::NotProvided, {}};
  }
};

// What a handler returns when it has handed the invocation's responder to whatever answers once
// the outcome is known (a menu that closes, a native callback): answering() then leaves the
// invocation to it.
struct AnsweredLater {};
// An answer now, or AnsweredLater.
template <typename T>
using NowOrLater = std::variant<T, AnsweredLater>;

namespace detail {
template <typename T>
void answer_with(Responder& responder, T value) {
  if constexpr (std::is_same_v<T, AnsweredLater>)
    (void)responder;
  else if constexpr (std::is_same_v<T, CommandResponse>)
    responder.respond(std::move(value));
  else
    responder.resolve(Json(std::move(value)));
}
template <typename T>
void answer_with(Responder& responder, std::variant<T, AnsweredLater> value) {
  std::visit([&responder](auto& held) { answer_with(responder, std::move(held)); }, value);
}
}  // namespace detail

// A handler that returns its answer: a value resolves the invocation, an error rejects it with the
// error's text. `f` takes the invocation and returns a Result of a CommandResponse, of anything a
// JSON value can be made from, of AnsweredLater, or of NowOrLater of one of those.
template <typename F>
std::function<void(Invocation&)> answering(F f) {
  return [f = std::move(f)](Invocation& invocation) {
    auto result = f(invocation);
    if (!result)
      return invocation.responder->reject(result.error().message);
    detail::answer_with(*invocation.responder, std::move(*result));
  };
}

class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view name() const = 0;
  // Called once, in registration order, before any window exists; a failure stops start-up with
  // its error. For a module that has something to start that can fail. Main thread, with the
  // registry's lock held.
  virtual Result<void> initialize() { return {}; }
  // Sees every run event, on the main thread, with the registry's lock held: it must not deliver
  // run events itself or wait for the main thread.
  virtual void on_event(const shell::RunEvent& event) { (void)event; }
  // The module's commands, each named once. Read once, when the module is registered; handlers
  // may keep `this`, which outlives them.
  virtual std::vector<Command> commands() { return {}; }
};

// The registered modules in registration order, behind one lock that is held for the whole
// initialisation pass, for each delivery of a run event and for each synchronous handler.
class ModuleRegistry {
 public:
  // What dispatch learns about a command name.
  enum class Lookup { NoModule, NoCommand, Started };

  void add(std::unique_ptr<Module> module);
  // Initialises in order; the first failure stops the pass.
  Result<void> initialize_all();
  // Main thread. Hands `event` to every module in order. Must not be called from inside a
  // handler or an event hook.
  void deliver(const shell::RunEvent& event);
  // Runs a Sync command in place, or starts an Async one on the worker pool. NoModule and
  // NoCommand leave the invocation unanswered for the caller to reject.
  Lookup handle(std::string_view module, Invocation& invocation);

  // The module named `name` and its table, for checks and documentation; nullptr when absent.
  const std::vector<Command>* commands_of(std::string_view name) const;
  std::vector<std::string> module_names() const;

  // Whether the calling thread holds the registry's lock: for the assertions that no handler or
  // event hook delivers a run event or dispatches, which would take the lock a second time.
  static bool held_by_this_thread();

  // Waits until every started Async command has returned from its handler. The application calls
  // it before it takes itself apart, so that no task reaches a service that is gone.
  void wait_for_tasks();

 private:
  struct Entry {
    std::unique_ptr<Module> module;
    std::vector<Command> commands;
  };
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;

  std::mutex m_tasks_mutex;
  std::condition_variable m_tasks_done;
  std::size_t m_tasks_running = 0;
};

}  // namespace cadenzo::bridge
