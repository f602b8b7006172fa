#pragma once

// The native end of the command channel: both transports, the invoke-key check, the access
// decision and the hand-over to the owning module, answered exactly once.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/command.hpp"
#include "bridge/module.hpp"
#include "bridge/protocol.hpp"
#include "config/permissions.hpp"
#include "platform/platform.hpp"

namespace cadenzo::bridge {

struct WebViewLabels {
  std::string webview;
  std::string window;
  std::uint64_t page = 0;  // the page showing in it now (EventHub::current_page())
};

class CommandChannel {
 public:
  struct Host {
    std::string invoke_key;
    const config::PermissionSet* permissions = nullptr;
    ModuleRegistry* modules = nullptr;
    // The labels of a live web view; nullopt once it is gone.
    std::function<std::optional<WebViewLabels>(platform::WebViewId)> labels;
    // Evaluates a script in a web view's main frame, from any thread.
    ScriptSink evaluate;
  };

  explicit CommandChannel(Host host);

  // Main thread: the platform's deliveries.
  void on_scheme_request(platform::WebViewId webview, platform::SchemeRequest request,
                         std::unique_ptr<platform::SchemeResponder> responder);
  void on_script_message(platform::WebViewId webview, const std::string& text,
                         const std::string& frame_url);

  // Both transports end here. `reply` receives the single answer, if any.
  void dispatch(const WebViewLabels& labels, CommandRequest request, Responder::Reply reply);

  // Whether a page URL counts as the application's own (local) or as remote.
  static bool is_local_origin(const std::string& origin_url);

 private:
  Host m_host;
  std::mutex m_permissions_mutex;
};

// The channel-data module: serves large channel payloads to `plugin:__ORRIN_CHANNEL__|fetch`.
class ChannelDataModule final : public Module {
 public:
  explicit ChannelDataModule(std::shared_ptr<ChannelDataQueue> queue) : m_queue(std::move(queue)) {}
  std::string_view name() const override { return protocol::kChannelModule; }
  std::vector<Command> commands() override;

 private:
  void fetch(Invocation& invocation);

  std::shared_ptr<ChannelDataQueue> m_queue;
};

}  // namespace cadenzo::bridge
