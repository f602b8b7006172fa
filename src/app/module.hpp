#pragma once

// Command modules plug into the application here: a name (the module part of "plugin:NAME|cmd"),
// an initialisation hook called once at start, and an event hook that sees every run event.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_event.hpp"
#include "base/result.hpp"
#include "bridge/command.hpp"

namespace cadenzo::app {

class App;

class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view name() const = 0;
  virtual Result<void> initialize(App& app) {
    (void)app;
    return {};
  }
  virtual void on_event(App& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }
  // Runs or starts one of the module's commands (invocation.command is the name after "|") and
  // answers it through its responder, now or later from a worker. Returns false for a name the
  // module does not know. Called with the module list's lock held.
  virtual bool handle(bridge::Invocation& invocation) {
    (void)invocation;
    return false;
  }
};

// A module with nothing of its own yet: a name, empty hooks.
class NamedModule final : public Module {
 public:
  explicit NamedModule(std::string name) : m_name(std::move(name)) {}
  std::string_view name() const override { return m_name; }

 private:
  std::string m_name;
};

// The registered modules in registration order, behind one lock that is held for the whole
// initialisation pass and for each delivery of a run event.
class ModuleRegistry {
 public:
  void add(std::unique_ptr<Module> module);
  // Initialises in order; the first failure stops the pass.
  Result<void> initialize_all(App& app);
  void deliver(App& app, const RunEvent& event);
  // Hands the invocation to the module named `name`: nullopt when there is none, else whether
  // the module knew the command.
  std::optional<bool> handle(std::string_view name, bridge::Invocation& invocation);

 private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<Module>> m_modules;
};

// The nine core modules in their registration order. The first eight are registered before the
// shared state, the channel-data module after it.
std::vector<std::unique_ptr<Module>> core_modules_before_shared_state();
std::unique_ptr<Module> channel_data_module(App& app);

}  // namespace cadenzo::app
