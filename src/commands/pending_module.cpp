#include "commands/modules.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Command;

// A module whose commands are granted but not built yet: each answers "Command {name} not found".
class PendingModule final : public bridge::Module {
 public:
  PendingModule(std::string name, std::vector<std::string> granted)
      : m_name(std::move(name)), m_granted(std::move(granted)) {}
  std::string_view name() const override { return m_name; }
  std::vector<Command> commands() override {
    std::vector<Command> table;
    for (const auto& command : m_granted)
      table.push_back(Command::not_provided(command));
    return table;
  }

 private:
  std::string m_name;
  std::vector<std::string> m_granted;
};

}  // namespace

std::unique_ptr<bridge::Module> make_pending_module(std::string name,
                                                    std::vector<std::string> granted) {
  return std::make_unique<PendingModule>(std::move(name), std::move(granted));
}

}  // namespace cadenzo::commands
