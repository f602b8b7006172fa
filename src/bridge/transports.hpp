#pragma once

// The two ways a command reaches the native side: an HTTP-style request to the `ipc` URL scheme,
// and a JSON text posted to the script message handler. Both decode to a CommandRequest.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "base/result.hpp"
#include "bridge/command.hpp"
#include "platform/platform.hpp"

namespace cadenzo::bridge {

// How deeply a page's JSON may nest arrays and objects: the bound menus are held to as well. The
// reader takes any depth, but copying, comparing and writing a value back (answers, event
// payloads, error texts) recurse once per level. Both transports refuse deeper JSON before anything
// else sees it.
inline constexpr std::size_t kMaxJsonDepth = kMaxNestingDepth;

// Decodes a POST to the `ipc` scheme; the error text is the 500 answer's body.
// Takes the request by value: its headers and body move into the command.
Result<CommandRequest> decode_scheme_request(platform::SchemeRequest request);

// Whether `text` is an absolute URL: a scheme, a colon, and no white space.
bool is_absolute_url(std::string_view text);

// The response for an answer, and for the cases answered before any dispatch.
platform::SchemeResponse scheme_answer(CommandResponse response);
platform::SchemeResponse scheme_options_answer();
platform::SchemeResponse scheme_text_answer(int status, std::string_view text);

// Parses a posted message; the error text is what the page gets through console.error. The
// payload may nest kMaxJsonDepth levels below the message's own object.
Result<CommandRequest> decode_message(std::string_view text);

// "window.__ORRIN_INTERNALS__.runCallback({id}, {value})" for an answer on the message
// transport.
std::string message_answer_script(const CommandResponse& response, std::uint32_t callback,
                                  std::uint32_t error);

// Whether `name` is a valid HTTP header name (a token).
bool is_header_name(std::string_view name);

}  // namespace cadenzo::bridge
