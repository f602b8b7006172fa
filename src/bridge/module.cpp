#include "bridge/module.hpp"

#include <cassert>

#include "base/thread_pool.hpp"

namespace cadenzo::bridge {
namespace {

thread_local bool t_holding_registry = false;

// The registry's lock, with the per-thread mark that lets the assertions below catch a second
// taking of it on one thread.
class RegistryLock {
 public:
  explicit RegistryLock(std::mutex& mutex) : m_lock(mutex) { t_holding_registry = true; }
  ~RegistryLock() { t_holding_registry = false; }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  std::lock_guard<std::mutex> m_lock;
};

}  // namespace

bool ModuleRegistry::held_by_this_thread() {
  return t_holding_registry;
}

void ModuleRegistry::add(std::unique_ptr<Module> module) {
  // The table is read before the lock: a module's commands() must not need the registry.
  auto commands = module->commands();
  RegistryLock lock(m_mutex);
  m_entries.push_back({std::move(module), std::move(commands)});
}

Result<void> ModuleRegistry::initialize_all() {
  RegistryLock lock(m_mutex);
  for (auto& entry : m_entries) {
    if (auto result = entry.module->initialize(); !result)
      return result;
  }
  return {};
}

void ModuleRegistry::deliver(const shell::RunEvent& event) {
  // A handler or hook that delivered a run event would lock the registry a second time.
  assert(!held_by_this_thread());
  RegistryLock lock(m_mutex);
  for (auto& entry : m_entries)
    entry.module->on_event(event);
}

ModuleRegistry::Lookup ModuleRegistry::handle(std::string_view module, Invocation& invocation) {
  assert(!held_by_this_thread());
  std::function<void(Invocation&)> async_handler;
  {
    RegistryLock lock(m_mutex);
    const Entry* found = nullptr;
    for (const auto& entry : m_entries)
      if (entry.module->name() == module) {
        found = &entry;
        break;
      }
    if (!found)
      return Lookup::NoModule;
    const Command* command = nullptr;
    for (const auto& candidate : found->commands)
      if (candidate.name == invocation.command) {
        command = &candidate;
        break;
      }
    if (!command || command->mode == CommandMode::NotProvided)
      return Lookup::NoCommand;
    if (command->mode == CommandMode::Sync) {
      command->handler(invocation);
      return Lookup::Started;
    }
    async_handler = command->handler;
  }
  // Started only after the lock is gone, so that the task may hand work to the main thread or
  // deliver events without meeting it.
  {
    std::lock_guard lock(m_tasks_mutex);
    ++m_tasks_running;
  }
  ThreadPool::shared().submit(
      [this, handler = std::move(async_handler), invocation = std::move(invocation)]() mutable {
        handler(invocation);
        std::lock_guard lock(m_tasks_mutex);
        if (--m_tasks_running == 0)
          m_tasks_done.notify_all();
      });
  return Lookup::Started;
}

void ModuleRegistry::wait_for_tasks() {
  std::unique_lock lock(m_tasks_mutex);
  m_tasks_done.wait(lock, [this] { return m_tasks_running == 0; });
}

const std::vector<Command>* ModuleRegistry::commands_of(std::string_view name) const {
  RegistryLock lock(m_mutex);
  for (const auto& entry : m_entries)
    if (entry.module->name() == name)
      return &entry.commands;
  return nullptr;
}

std::vector<std::string> ModuleRegistry::module_names() const {
  RegistryLock lock(m_mutex);
  std::vector<std::string> names;
  for (const auto& entry : m_entries)
    names.emplace_back(entry.module->name());
  return names;
}

}  // namespace cadenzo::bridge
