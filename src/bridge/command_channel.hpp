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
  // Who sends requests: the application, which knows its web views and the pages they show,
  // answers; a benchmark puts a fake in its place.
  class Senders {
   public:
    virtual ~Senders() = default;
    // Main thread. The labels of the live web view `webview` and the page showing in it now;
    // nullopt once it is gone.
    virtual std::optional<WebViewLabels> labels(platform::WebViewId webview) const = 0;
  };

  // Requests must carry `invoke_key`; `permissions` decides which commands they may call, and
  // `modules` runs them. Answers on the message transport go to `evaluate`, which may be called
  // from any thread, after the application has gone. The references must outlive the channel.
  CommandChannel(std::string invoke_key, const config::PermissionSet& permissions,
                 ModuleRegistry& modules, const Senders& senders, ScriptSink evaluate);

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
  const std::string m_invoke_key;
  const config::PermissionSet& m_permissions;
  ModuleRegistry& m_modules;
  const Senders& m_senders;
  const ScriptSink m_evaluate;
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
