#pragma once

// The two ways a command reaches the native side: an HTTP-style request to the `ipc` URL scheme,
// and a JSON text posted to the script message handler. Both decode to a CommandRequest.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/command.hpp"
#include "platform/platform.hpp"

namespace cadenzo::bridge {

// Decodes a POST to the `ipc` scheme; the error text is the 500 answer's body.
// Takes the request by value: its headers and body move into the command.
Result<CommandRequest> decode_scheme_request(platform::SchemeRequest request);

// Whether `text` is an absolute URL: a scheme, a colon, and no white space.
bool is_absolute_url(std::string_view text);

// The response for an answer, and for the cases answered before any dispatch.
platform::SchemeResponse scheme_answer(CommandResponse response);
platform::SchemeResponse scheme_options_answer();
platform::SchemeResponse scheme_text_answer(int status, std::string_view text);

// Parses a posted message; the error text is what the page gets through console.error.
Result<CommandRequest> decode_message(std::string_view text);

// "window.__ORRIN_INTERNALS__.runCallback({id}, {value})" for an answer on the message
// transport.
std::string message_answer_script(const CommandResponse& response, std::uint32_t callback,
                                  std::uint32_t error);

// Whether `name` is a valid HTTP header name (a token).
bool is_header_name(std::string_view name);

}  // namespace cadenzo::bridge
