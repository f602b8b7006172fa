#include "commands/modules.hpp"

#include "base/os.hpp"
#include "bridge/args.hpp"
#include "bridge/runtime.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::Invocation;
using shell::ResourceId;

class ResourcesModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "resources"; }
  Result<void> initialize(bridge::Runtime& runtime) override {
    m_webviews = &runtime.webviews;
    m_windows = &runtime.windows;
    m_resources = &runtime.resources;
    return {};
  }
  std::vector<Command> commands() override {
    return {Command::sync("close", bridge::answering([this](Invocation& i) { return close(i); }))};
  }

 private:
  Result<std::nullptr_t> close(Invocation& invocation) {
    TRY_ASSIGN(rid, Args(invocation, "close").required<ResourceId>("rid"));
    // Web view first, then its window, then the application; one table lock at a time.
    if (auto webview = m_webviews->get(invocation.webview_label))
      if (webview->resources().close(rid))
        return nullptr;
    if (auto window = m_windows->get(invocation.window_label))
      if (window->resources().close(rid))
        return nullptr;
    if (m_resources->close(rid))
      return nullptr;
    return make_error(shell::invalid_resource_id(rid));
  }

  const shell::WebViewRegistry* m_webviews = nullptr;
  const shell::WindowRegistry* m_windows = nullptr;
  shell::ResourceTable* m_resources = nullptr;
};

}  // namespace

std::unique_ptr<bridge::Module> make_resources_module() {
  return std::make_unique<ResourcesModule>();
}

}  // namespace cadenzo::commands
