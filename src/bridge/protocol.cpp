#include "bridge/protocol.hpp"

#include <charconv>

#include "base/json.hpp"

namespace cadenzo::bridge::protocol {
namespace {

constexpr bool spells(std::string_view text, std::size_t at, std::string_view name) {
  return text.substr(at, name.size()) == name;
}

// The generated texts spell these names out so that they read as the page will see them; the
// checks keep them equal to the names above.
constexpr std::string_view kRunCallbackCall = "window.__ORRIN_INTERNALS__.runCallback(";
constexpr std::string_view kInvokeCall = "window.__ORRIN_INTERNALS__.invoke(";
static_assert(spells(kRunCallbackCall, 7, kInternalsGlobal));
static_assert(spells(kInvokeCall, 7, kInternalsGlobal));
static_assert(spells(kAppBaseUrl, 0, kAppScheme) && spells(kAppBaseUrl, kAppScheme.size(), "://") &&
              spells(kAppBaseUrl, kAppScheme.size() + 3, kLocalHost) &&
              kAppBaseUrl.size() == kAppScheme.size() + 3 + kLocalHost.size());
static_assert(spells(kChannelFetchCommand, 0, kModuleCommandPrefix) &&
              spells(kChannelFetchCommand, kModuleCommandPrefix.size(), kChannelModule) &&
              spells(kChannelFetchCommand, kModuleCommandPrefix.size() + kChannelModule.size(),
                     "|fetch"));

// Names placed inside single-quoted script strings must not end the string early.
constexpr bool fits_in_quotes(std::string_view text) {
  return text.find_first_of("'\\\n\r") == std::string_view::npos;
}
static_assert(fits_in_quotes(kChannelFetchCommand) && fits_in_quotes(kChannelIdHeader) &&
              fits_in_quotes(kListenersObjectName) && fits_in_quotes(kListenersFunctionName));

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 20 digits hold every 64-bit number
  out.append(digits, end);
}

// The bytes as a JSON array of numbers, as the JSON writer would write it: "[1,2,255]".
std::string byte_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 + bytes.size() * 4);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0)
      out += ',';
    append_number(out, bytes[i]);
  }
  out += ']';
  return out;
}

// The one place the answer call is written.
std::string run_callback(std::uint64_t id, std::string_view value) {
  std::string out;
  out.reserve(kRunCallbackCall.size() + 14 + value.size());
  out += kRunCallbackCall;
  append_number(out, id);
  out += ", ";
  out += value;
  out += ')';
  return out;
}

std::string channel_object(std::string_view message, std::uint64_t index) {
  std::string out = "{ message: ";
  out += message;
  out += ", index: ";
  append_number(out, index);
  out += " }";
  return out;
}

}  // namespace

std::string json_parse_expression(std::string_view json_text) {
  std::string out = "JSON.parse('";
  out.reserve(json_text.size() + 16);
  for (char c : json_text) {
    if (c == '\\' || c == '\'')
      out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

std::string script_value(std::string_view json_text) {
  constexpr std::size_t kLiteralLimit = 10240;
  constexpr std::size_t kStringLimit = 1073741822;  // 2^30 - 2: engines' longest string
  const bool container =
      !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  // As a literal, `{"__proto__": ...}` sets the new object's prototype and the member is lost;
  // JSON.parse keeps it as an own member. A string that merely mentions the name takes this
  // path too, which costs nothing but speed.
  const bool proto_key = container && json_text.find("\"__proto__\"") != std::string_view::npos;
  if (container && (json_text.size() > kLiteralLimit || proto_key)) {
    auto wrapped = json_parse_expression(json_text);
    if (wrapped.size() < kStringLimit)
      return wrapped;
  }
  return std::string(json_text);
}

std::string answer_script(std::uint32_t id, std::string_view json_text) {
  return run_callback(id, script_value(json_text));
}

std::string answer_bytes_script(std::uint32_t id, std::span<const std::uint8_t> bytes) {
  return run_callback(id, script_value(byte_array(bytes)));
}

std::string channel_message_script(std::uint32_t callback, std::string_view json_text,
                                   std::uint64_t index) {
  return run_callback(callback, channel_object(json_text, index));
}

std::string channel_bytes_script(std::uint32_t callback, std::span<const std::uint8_t> bytes,
                                 std::uint64_t index) {
  return run_callback(callback,
                      channel_object("new Uint8Array(" + byte_array(bytes) + ").buffer", index));
}

std::string channel_end_script(std::uint32_t callback, std::uint64_t index) {
  std::string end = "{ end: true, index: ";
  append_number(end, index);
  end += " }";
  return run_callback(callback, end);
}

std::string channel_fetch_script(std::uint32_t callback, std::uint32_t data_id,
                                 std::uint64_t index) {
  std::string out(kInvokeCall);
  out += '\'';
  out += kChannelFetchCommand;
  out += "', null, { headers: { '";
  out += kChannelIdHeader;
  out += "': '";
  append_number(out, data_id);
  out += "' } }).then((response) => ";
  out += run_callback(callback, channel_object("response", index));
  out += ").catch(console.error)";
  return out;
}

std::string console_error_script(std::string_view text) {
  return "console.error(" + json_string_literal(text) + ")";
}

std::string unlisten_script(std::string_view event_expression, std::string_view id_expression) {
  std::string out = "(function () {\n        const listeners = (window['";
  out += kListenersObjectName;
  out += "'] || {})[";
  out += event_expression;
  out +=
      "]\n        if (listeners) {\n          "
      "window.__ORRIN_INTERNALS__.unregisterCallback(listeners[";
  out += id_expression;
  out += "].handlerId)\n        }\n      })()\n    ";
  return out;
}

std::string listen_script(std::string_view event, std::uint32_t event_id,
                          std::string_view target_json, std::uint32_t handler_id) {
  const std::string registry = "window['" + std::string(kListenersObjectName) + "']";
  std::string out = "(function () {\n      if (";
  out += registry;
  out += " === void 0) {\n        Object.defineProperty(window, '";
  out += kListenersObjectName;
  out += "', { value: Object.create(null) });\n      }\n      if (";
  out += registry;
  out += "['";
  out += event;
  out += "'] === void 0) {\n        Object.defineProperty(";
  out += registry;
  out += ", '";
  out += event;
  out += "', { value: Object.create(null) });\n      }\n      const eventListeners = ";
  out += registry;
  out += "['";
  out += event;
  out += "']\n      const listener = {\n        target: ";
  out += target_json;
  out += ",\n        handlerId: ";
  append_number(out, handler_id);
  out += "\n      };\n      Object.defineProperty(eventListeners, '";
  append_number(out, event_id);
  out += "', { value: listener, configurable: true });\n    })()\n  ";
  return out;
}

std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids) {
  const std::string payload = script_value(payload_json);
  std::string out;
  out.reserve(112 + event.size() + payload.size() + ids.size() * 11);
  out += "(function () { const fn = window['";
  out += kListenersFunctionName;
  out += "']; fn && fn({event: '";
  out += event;
  out += "', payload: ";
  out += payload;
  out += "}, [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0)
      out += ',';
    append_number(out, ids[i]);
  }
  out += "]) })()";
  return out;
}

}  // namespace cadenzo::bridge::protocol
