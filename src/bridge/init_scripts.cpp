#include "bridge/init_scripts.hpp"

#include "base/json.hpp"
#include "bridge/template.hpp"

namespace cadenzo::bridge {
namespace {

std::string module_script(const std::string& script) {
  return "(function () { " + script + " })();";
}

std::string quoted(const std::string& text) {
  return json_string_literal(text);
}

}  // namespace

std::string unregister_listener_script(const std::string& event_expression,
                                       const std::string& id_expression) {
  return std::string("(function () {\n        const listeners = (window['") + kListenersObjectName +
         "'] || {})[" + event_expression +
         "]\n        if (listeners) {\n"
         "          window.__ORRIN_INTERNALS__.unregisterCallback(listeners[" +
         id_expression + "].handlerId)\n        }\n      })()\n    ";
}

std::vector<std::string> init_scripts(const InitScriptInputs& in) {
  const Json os = in.os_name;
  std::vector<std::string> scripts;

  scripts.emplace_back(bridge_script("marker.js"));

  scripts.push_back(
      render(bridge_script("ipc_protocol.js"),
             {raw_slot("__RAW_process_ipc_message_fn__",
                       std::string(bridge_script("process_ipc_message.js"))),
              value_slot("__TEMPLATE_os_name__", os),
              value_slot("__TEMPLATE_fetch_channel_data_command__", kChannelFetchCommand),
              value_slot("__TEMPLATE_invoke_key__", in.invoke_key)}));

  scripts.push_back(render(bridge_script("metadata.js"),
                           {raw_slot("__RAW_window_label__", quoted(in.window_label)),
                            raw_slot("__RAW_webview_label__", quoted(in.webview_label))}));

  const bool isolation = std::holds_alternative<config::IsolationPattern>(in.config->app.pattern);
  const Json pattern = {{"pattern", isolation ? "isolation" : "brownfield"}};
  const bool https = in.window && in.window->use_https_scheme;
  scripts.push_back(render(
      bridge_script("bundle.js"),
      {raw_slot("__RAW_freeze_prototype__",
                in.config->app.freeze_prototype ? "Object.freeze(Object.prototype)" : ""),
       raw_slot("__RAW_pattern_script__",
                render(bridge_script("pattern.js"), {value_slot("__TEMPLATE_pattern__", pattern)})),
       raw_slot("__RAW_ipc_script__", render(bridge_script("ipc_selector.js"),
                                             {value_slot("__TEMPLATE_isolation_origin__", "")})),
       raw_slot("__RAW_core_script__",
                render(bridge_script("core.js"),
                       {value_slot("__TEMPLATE_os_name__", os),
                        value_slot("__TEMPLATE_protocol_scheme__", https ? "https" : "http")})),
       raw_slot("__RAW_event_initialization_script__",
                render(bridge_script("event_dispatcher.js"),
                       {raw_slot("__RAW_dispatcher_name__", quoted(kListenersFunctionName)),
                        raw_slot("__RAW_registry_name__", quoted(kListenersObjectName))}))}));

  // The command modules' own scripts, in module registration order.
  scripts.push_back(
      module_script(render(bridge_script("path.js"), {value_slot("__TEMPLATE_sep__", "/"),
                                                      value_slot("__TEMPLATE_delimiter__", ":")})));
  scripts.push_back(module_script(
      render(bridge_script("event.js"),
             {raw_slot("__RAW_unregister_listener_function__",
                       "(event, eventId) => " + unregister_listener_script("event", "eventId"))})));
  scripts.push_back(
      module_script(render(bridge_script("window.js"), {value_slot("__TEMPLATE_os_name__", os)})));
  scripts.push_back(module_script(std::string(bridge_script("webview.js"))));

  if (in.window && in.window->zoom_hotkeys_enabled)
    scripts.push_back(render(bridge_script("zoom.js"), {value_slot("__TEMPLATE_os_name__", os)}));
  return scripts;
}

}  // namespace cadenzo::bridge
