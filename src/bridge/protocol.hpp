#pragma once

// The page's wire format: the names that the native side and the page's bridge scripts must agree
// on (URL schemes, the application's base URL, request and response headers, command, global and
// event names) and the scripts the native side generates to answer or feed a page. The schemes
// and the headers of their answers belong to the shell, which serves them
// (shell/url_schemes.hpp); they are named here as well, so that this header lists every name.
//
// Every generated script places values in one of two ways: as JSON text written by the JSON
// writer, or as `JSON.parse('...')` of such text with backslashes and single quotes escaped.
// Nothing a page or a caller supplies is ever spliced into a script as it is.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/url_schemes.hpp"

namespace cadenzo::bridge::protocol {

// ---- URL schemes ------------------------------------------------------------------------------

using shell::kAppBaseUrl;
using shell::kAppScheme;
using shell::kIpcScheme;
using shell::kLocalHost;

// ---- Headers ----------------------------------------------------------------------------------

// Request headers the bridge sends on every command (besides "Content-Type"; the engine adds
// "Origin").
using shell::kContentTypeHeader;
inline constexpr std::string_view kOriginHeader = "Origin";
inline constexpr std::string_view kInvokeKeyHeader = "Orrin-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Orrin-Callback";
inline constexpr std::string_view kErrorHeader = "Orrin-Error";
// The data id of a large channel payload, sent with the channel fetch command.
inline constexpr std::string_view kChannelIdHeader = "Orrin-Channel-Id";
// Response header that routes a command's answer to the success or the error callback.
inline constexpr std::string_view kResponseHeader = "Orrin-Response";
inline constexpr std::string_view kResponseOk = "ok";
inline constexpr std::string_view kResponseError = "error";
// Cross-origin headers: pages of any origin may call the command channel and read the answer's
// routing header.
using shell::kAllowOriginHeader;
inline constexpr std::string_view kAllowHeadersHeader = "Access-Control-Allow-Headers";
inline constexpr std::string_view kExposeHeadersHeader = "Access-Control-Expose-Headers";

// ---- Commands and messages --------------------------------------------------------------------

// Module commands are "plugin:{module}|{command}".
inline constexpr std::string_view kModuleCommandPrefix = "plugin:";
// The channel-data module and its one command, which every page may run.
inline constexpr std::string_view kChannelModule = "__ORRIN_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__ORRIN_CHANNEL__|fetch";
// A channel argument is this prefix and the decimal callback id.
inline constexpr std::string_view kChannelValuePrefix = "__CHANNEL__:";
// The invoke key's member in a message posted to the script message handler.
inline constexpr std::string_view kInvokeKeyField = "__ORRIN_INVOKE_KEY__";

// ---- Page globals -----------------------------------------------------------------------------

// The bridge's internals object on `window`.
inline constexpr std::string_view kInternalsGlobal = "__ORRIN_INTERNALS__";
// The page's event dispatcher function, and the listener registry the first listen creates.
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";

// ---- The shell's own events ------------------------------------------------------------------

inline constexpr std::string_view kResizeEvent = "orrin://resize";
inline constexpr std::string_view kMoveEvent = "orrin://move";
inline constexpr std::string_view kCloseRequestedEvent = "orrin://close-requested";
inline constexpr std::string_view kDestroyedEvent = "orrin://destroyed";
inline constexpr std::string_view kFocusEvent = "orrin://focus";
inline constexpr std::string_view kBlurEvent = "orrin://blur";
inline constexpr std::string_view kScaleChangeEvent = "orrin://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "orrin://theme-changed";
inline constexpr std::string_view kWindowCreatedEvent = "orrin://window-created";
inline constexpr std::string_view kWebviewCreatedEvent = "orrin://webview-created";

// ---- Placing values into scripts --------------------------------------------------------------

// `JSON.parse('...')` of a JSON text, with every backslash and single quote escaped.
std::string json_parse_expression(std::string_view json_text);

// How a JSON answer is placed into a script: a JSON text longer than 10240 bytes that is an
// object or an array goes through `JSON.parse` of a string literal, which engines parse faster
// than a literal; so does any text that holds a "__proto__" key, which an object literal would
// turn into the object's prototype instead of a member. Every other text is placed as it is.
std::string script_value(std::string_view json_text);

// ---- Generated scripts ------------------------------------------------------------------------
// Each native answer reaches the page as one call of `runCallback` on the internals object.

// "window.__ORRIN_INTERNALS__.runCallback({id}, {value})" with a JSON answer placed by
// `script_value`.
std::string answer_script(std::uint32_t id, std::string_view json_text);
// The same with raw bytes as a JSON array of numbers, placed by `script_value`.
std::string answer_bytes_script(std::uint32_t id, std::span<const std::uint8_t> bytes);

// Channel messages: "{ message: {json}, index: {index} }", with the JSON text placed as it is.
std::string channel_message_script(std::uint32_t callback, std::string_view json_text,
                                   std::uint64_t index);
// "{ message: new Uint8Array([...]).buffer, index: {index} }".
std::string channel_bytes_script(std::uint32_t callback, std::span<const std::uint8_t> bytes,
                                 std::uint64_t index);
// The end of a channel: "{ end: true, index: {index} }".
std::string channel_end_script(std::uint32_t callback, std::uint64_t index);
// A large channel payload: the page fetches it by its data id with the channel fetch command,
// then delivers it as message `index`.
std::string channel_fetch_script(std::uint32_t callback, std::uint32_t data_id,
                                 std::uint64_t index);

// "console.error({text})" with the text as a JSON string literal.
std::string console_error_script(std::string_view text);

// Unregisters the handler callback of the page listener that the two expressions name (the body
// of `unregisterListener`). The expressions are script code written by the native side, such as
// a parameter name, never values.
std::string unlisten_script(std::string_view event_expression, std::string_view id_expression);

// ---- Events -----------------------------------------------------------------------------------
// Event names are placed inside single quotes as they are: callers pass only names that passed
// the event-name check (letters, digits, `-`, `/`, `:`, `_`), which admits no quote, backslash
// or line break.

// Records one page listener in the page's listener registry, creating the registry and the
// event's entry on first use. `target_json` is the listener's target as compact JSON.
std::string listen_script(std::string_view event, std::uint32_t event_id,
                          std::string_view target_json, std::uint32_t handler_id);

// Hands one emission to the page's dispatcher with the ids of the page's listeners it is for.
// The payload JSON text is placed by `script_value`.
std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids);

}  // namespace cadenzo::bridge::protocol
