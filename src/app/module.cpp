#include "app/module.hpp"

#include "app/app.hpp"
#include "bridge/command_channel.hpp"
#include "commands/core_modules.hpp"

namespace cadenzo::app {

void ModuleRegistry::add(std::unique_ptr<Module> module) {
  std::lock_guard lock(m_mutex);
  m_modules.push_back(std::move(module));
}

Result<void> ModuleRegistry::initialize_all(App& app) {
  std::lock_guard lock(m_mutex);
  for (auto& module : m_modules) {
    if (auto result = module->initialize(app); !result)
      return result;
  }
  return {};
}

void ModuleRegistry::deliver(App& app, const RunEvent& event) {
  std::lock_guard lock(m_mutex);
  for (auto& module : m_modules)
    module->on_event(app, event);
}

std::optional<bool> ModuleRegistry::handle(std::string_view name, bridge::Invocation& invocation) {
  std::lock_guard lock(m_mutex);
  for (auto& module : m_modules)
    if (module->name() == name)
      return module->handle(invocation);
  return std::nullopt;
}

std::vector<std::unique_ptr<Module>> core_modules_before_shared_state() {
  std::vector<std::unique_ptr<Module>> modules;
  modules.push_back(commands::make_path_module());
  modules.push_back(std::make_unique<NamedModule>("event"));
  modules.push_back(std::make_unique<NamedModule>("window"));
  modules.push_back(std::make_unique<NamedModule>("webview"));
  modules.push_back(commands::make_app_module());
  modules.push_back(commands::make_resources_module());
  modules.push_back(commands::make_image_module());
  modules.push_back(std::make_unique<NamedModule>("menu"));
  return modules;
}

std::unique_ptr<Module> channel_data_module(App& app) {
  return std::make_unique<bridge::ChannelDataModule>(app.channel_data_queue());
}

}  // namespace cadenzo::app
