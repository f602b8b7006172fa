#include "bridge/command_channel.hpp"

#include <cstdio>

#include "base/url.hpp"
#include "bridge/protocol.hpp"
#include "bridge/transports.hpp"

namespace cadenzo::bridge {
namespace {

// Compares without an early exit, so that the time taken says nothing about where the keys
// differ.
bool same_key(const std::string& a, const std::string& b) {
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

}  // namespace

CommandChannel::CommandChannel(std::string invoke_key, const config::PermissionSet& permissions,
                               ModuleRegistry& modules, const Senders& senders, ScriptSink evaluate)
    : m_invoke_key(std::move(invoke_key)),
      m_permissions(permissions),
      m_modules(modules),
      m_senders(senders),
      m_evaluate(std::move(evaluate)) {}

bool CommandChannel::is_local_origin(const std::string& origin_url) {
  // The common case, the exact origin the engine sends, without a full parse.
  constexpr std::string_view base = protocol::kAppBaseUrl;
  if (std::string_view(origin_url).starts_with(base)) {
    if (origin_url.size() == base.size())
      return true;
    const char next = origin_url[base.size()];
    if (next == '/' || next == '?' || next == '#')
      return true;
  }
  auto url = Url::parse(origin_url);
  if (!url)
    return false;
  // The application's base URL is its own scheme's (its front end is a folder); it registers no
  // custom schemes of its own.
  return url->scheme == protocol::kAppScheme && url->host == protocol::kLocalHost && !url->port;
}

void CommandChannel::on_scheme_request(platform::WebViewId webview, platform::SchemeRequest request,
                                       std::unique_ptr<platform::SchemeResponder> responder) {
  if (request.method == "OPTIONS")
    return responder->respond(scheme_options_answer());
  if (request.method != "POST")
    return responder->respond(scheme_text_answer(405, "only POST and OPTIONS are allowed"));
  auto labels = m_senders.labels(webview);
  if (!labels)
    return responder->respond(scheme_text_answer(500, kWebViewGoneError));
  auto decoded = decode_scheme_request(std::move(request));
  if (!decoded)
    return responder->respond(scheme_text_answer(500, decoded.error().message));
  std::shared_ptr<platform::SchemeResponder> shared = std::move(responder);
  dispatch(*labels, std::move(decoded).value(),
           [shared](CommandResponse answer) { shared->respond(scheme_answer(std::move(answer))); });
}

void CommandChannel::on_script_message(platform::WebViewId webview, const std::string& text,
                                       const std::string& frame_url) {
  auto labels = m_senders.labels(webview);
  if (!labels)
    return;
  auto decoded = decode_message(text);
  if (!decoded)
    return m_evaluate(labels->webview, protocol::console_error_script(decoded.error().message));
  // The origin is the frame that posted, never what the message says about itself.
  if (!Url::parse(frame_url))
    return;
  CommandRequest request = std::move(decoded).value();
  request.origin_url = frame_url;
  const std::uint32_t callback = request.callback, error = request.error;
  auto evaluate = m_evaluate;
  const std::string webview_label = labels->webview;
  dispatch(*labels, std::move(request),
           [evaluate, webview_label, callback, error](CommandResponse answer) {
             evaluate(webview_label, message_answer_script(answer, callback, error));
           });
}

void CommandChannel::dispatch(const WebViewLabels& labels, CommandRequest request,
                              Responder::Reply reply) {
  // 1. Local or remote.
  const bool local = is_local_origin(request.origin_url);
  const auto origin = local ? config::Origin::local() : config::Origin::remote(request.origin_url);

  // 2. The invoke key: a request without the process's key gets no answer at all.
  if (!same_key(request.invoke_key, m_invoke_key)) {
    // The received text goes out as a JSON string so that it stays on one line.
    std::fprintf(stderr,
                 "The invoke key in `__ORRIN_INVOKE_KEY__` did not match the expected key; "
                 "received %s\n",
                 json_string_literal(request.invoke_key).c_str());
    std::fflush(stderr);
    return;
  }

  // 3. The responder and the invocation.
  auto responder = std::make_shared<Responder>(labels.webview, std::move(request.command),
                                               request.callback, request.error, std::move(reply));
  const std::string& full_command = responder->command();

  // 4. The access decision, under the permission set's lock only.
  bool allowed;
  {
    std::lock_guard lock(m_permissions_mutex);
    allowed = m_permissions.allows(full_command, labels.window, labels.webview, origin);
  }

  // 5. Module commands split into module and command name.
  constexpr std::string_view prefix = protocol::kModuleCommandPrefix;
  const bool module_command = std::string_view(full_command).starts_with(prefix);
  std::string_view module;  // within full_command, which the responder keeps
  std::string command;
  if (module_command) {
    std::string_view rest = std::string_view(full_command).substr(prefix.size());
    auto bar = rest.find('|');
    module = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      auto next = rest.find('|', bar + 1);
      command =
          std::string(rest.substr(bar + 1, next == std::string_view::npos ? next : next - bar - 1));
    }
  }

  // 6. The access check: every module command, and anything from a remote page. (The permission
  // set never holds an application manifest, which would subject local application commands
  // to it as well.)
  const bool check = module_command || !local;
  if (check && full_command != protocol::kChannelFetchCommand && !allowed)
    return responder->reject("Command " + full_command + " not allowed by ACL");

  // 8. Application commands: this application has none.
  if (!module_command)
    return responder->reject("Command " + full_command + " not found");

  // 7. The owning module, under the module list's lock until its handler returns.
  Invocation invocation{
      labels.webview, labels.window, command, std::move(request.body), std::move(request.headers),
      responder,      labels.page};
  switch (m_modules.handle(module, invocation)) {
    case ModuleRegistry::Lookup::NoModule:
      return responder->reject("plugin " + std::string(module) + " not found");
    case ModuleRegistry::Lookup::NoCommand:
      return responder->reject("Command " + command + " not found");
    case ModuleRegistry::Lookup::Started:
      return;
  }
}

std::vector<Command> ChannelDataModule::commands() {
  return {Command::sync("fetch", [this](Invocation& invocation) { fetch(invocation); })};
}

void ChannelDataModule::fetch(Invocation& invocation) {
  const std::string* header = find_header(invocation.headers, protocol::kChannelIdHeader);
  std::optional<std::uint32_t> id;
  if (header && is_visible_ascii(*header))
    id = parse_u32_decimal(*header);
  if (!id)
    return invocation.responder->reject("missing channel id header");
  auto payload = m_queue->take(*id);
  if (!payload) {
    invocation.responder->reject("data not found");
  } else if (payload->raw) {
    invocation.responder->resolve_bytes(std::move(payload->bytes));
  } else {
    invocation.responder->respond(CommandResponse::json_text(std::move(payload->json)));
  }
}

}  // namespace cadenzo::bridge
