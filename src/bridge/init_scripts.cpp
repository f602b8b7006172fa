#include "bridge/init_scripts.hpp"

#include "base/json.hpp"
#include "bridge/protocol.hpp"
#include "bridge/template.hpp"

namespace cadenzo::bridge {
namespace {

// The operating system the page is told it runs on: the bridge's behaviour follows macOS.
constexpr const char* kOsName = "macos";

// The one wrapping rule for injected script text. A page's classic scripts share one global
// scope with the injected ones, so a name declared at the top of an injected script would
// become a page global, and a page declaring the same name with `let` or `const` would fail to
// load. Every script, and every piece of the bundle, therefore runs in a function of its own;
// the names pages may rely on are defined on `window` explicitly.
std::string in_own_scope(std::string_view script) {
  std::string out = "(function () { ";
  out += script;
  out += " })();";
  return out;
}

}  // namespace

std::vector<std::string> init_scripts(const InitScriptInputs& in) {
  const Json os = kOsName;
  std::vector<std::string> scripts;

  scripts.push_back(in_own_scope(bridge_script("marker.js")));

  scripts.push_back(
      in_own_scope(render(bridge_script("ipc_protocol.js"),
                          {raw_slot("__RAW_process_ipc_message_fn__",
                                    std::string(bridge_script("process_ipc_message.js"))),
                           value_slot("__TEMPLATE_os_name__", os),
                           value_slot("__TEMPLATE_fetch_channel_data_command__",
                                      std::string(protocol::kChannelFetchCommand)),
                           value_slot("__TEMPLATE_invoke_key__", in.invoke_key)})));

  scripts.push_back(in_own_scope(
      render(bridge_script("metadata.js"),
             {raw_slot("__RAW_window_label__", json_string_literal(in.window_label)),
              raw_slot("__RAW_webview_label__", json_string_literal(in.webview_label))})));

  // This application never freezes Object.prototype and always uses the brownfield pattern; the
  // isolation machinery stays in the selector script but never starts.
  const Json pattern = {{"pattern", "brownfield"}};
  const bool https = in.window && in.window->use_https_scheme;
  scripts.push_back(in_own_scope(render(
      bridge_script("bundle.js"),
      {raw_slot("__RAW_freeze_prototype__", ""),
       raw_slot("__RAW_pattern_script__",
                in_own_scope(render(bridge_script("pattern.js"),
                                    {value_slot("__TEMPLATE_pattern__", pattern)}))),
       raw_slot("__RAW_ipc_script__",
                in_own_scope(render(bridge_script("ipc_selector.js"),
                                    {value_slot("__TEMPLATE_isolation_origin__", "")}))),
       raw_slot(
           "__RAW_core_script__",
           in_own_scope(render(bridge_script("core.js"), {value_slot("__TEMPLATE_os_name__", os),
                                                          value_slot("__TEMPLATE_protocol_scheme__",
                                                                     https ? "https" : "http")}))),
       raw_slot("__RAW_event_initialization_script__",
                in_own_scope(
                    render(bridge_script("event_dispatcher.js"),
                           {raw_slot("__RAW_dispatcher_name__",
                                     json_string_literal(protocol::kListenersFunctionName)),
                            raw_slot("__RAW_registry_name__",
                                     json_string_literal(protocol::kListenersObjectName))})))})));

  // The command modules' own scripts, in module registration order.
  scripts.push_back(
      in_own_scope(render(bridge_script("path.js"), {value_slot("__TEMPLATE_sep__", "/"),
                                                     value_slot("__TEMPLATE_delimiter__", ":")})));
  scripts.push_back(in_own_scope(
      render(bridge_script("event.js"),
             {raw_slot("__RAW_unregister_listener_function__",
                       "(event, eventId) => " + protocol::unlisten_script("event", "eventId"))})));
  scripts.push_back(
      in_own_scope(render(bridge_script("window.js"), {value_slot("__TEMPLATE_os_name__", os)})));
  scripts.push_back(in_own_scope(bridge_script("webview.js")));

  if (in.window && in.window->zoom_hotkeys_enabled)
    scripts.push_back(
        in_own_scope(render(bridge_script("zoom.js"), {value_slot("__TEMPLATE_os_name__", os)})));
  return scripts;
}

}  // namespace cadenzo::bridge
