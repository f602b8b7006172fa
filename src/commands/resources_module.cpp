#include "commands/modules.hpp"

#include "base/os.hpp"
#include "bridge/args.hpp"
#include "shell/resource_table.hpp"

namespace cadenzo::commands {
namespace {

using bridge::Args;
using bridge::Command;
using bridge::Invocation;
using shell::ResourceId;

class ResourcesModule final : public bridge::Module {
 public:
  ResourcesModule(const shell::WindowRegistry& windows, const shell::WebViewRegistry& webviews,
                  shell::ResourceTable& resources)
      : m_windows(windows), m_webviews(webviews), m_resources(resources) {}
  std::string_view name() const override { return "resources"; }
  std::vector<Command> commands() override {
    return {Command::sync("close", bridge::answering([this](Invocation& i) { return close(i); }))};
  }

 private:
  Result<std::nullptr_t> close(Invocation& invocation) {
    TRY_ASSIGN(rid, Args(invocation, "close").required<ResourceId>("rid"));
    // Web view first, then its window, then the application; one table lock at a time.
    if (auto webview = m_webviews.get(invocation.webview_label))
      if (webview->resources().close(rid))
        return nullptr;
    if (auto window = m_windows.get(invocation.window_label))
      if (window->resources().close(rid))
        return nullptr;
    if (m_resources.close(rid))
      return nullptr;
    return make_error(shell::invalid_resource_id(rid));
  }

  const shell::WindowRegistry& m_windows;
  const shell::WebViewRegistry& m_webviews;
  shell::ResourceTable& m_resources;
};

}  // namespace

std::unique_ptr<bridge::Module> make_resources_module(const shell::WindowRegistry& windows,
                                                      const shell::WebViewRegistry& webviews,
                                                      shell::ResourceTable& resources) {
  return std::make_unique<ResourcesModule>(windows, webviews, resources);
}

}  // namespace cadenzo::commands
