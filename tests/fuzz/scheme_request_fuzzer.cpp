// The `ipc` scheme transport: a request's URL, headers and body, decoded into a command request.
//
// The input is laid out like an HTTP request so that the header dictionary and the seeds read
// naturally: the first line is the URL, each following line up to an empty one is a header
// ("Name: value", the value taken as written after ": " or ":"), and the rest is the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/transports.hpp"

namespace {

std::string_view take_line(std::string_view& rest, bool& found) {
  auto end = rest.find('\n');
  found = end != std::string_view::npos;
  auto line = rest.substr(0, end);
  rest.remove_prefix(found ? end + 1 : rest.size());
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  cadenzo::platform::SchemeRequest request;
  request.method = "POST";
  bool found = false;
  request.url = std::string(take_line(rest, found));
  while (found) {
    auto line = take_line(rest, found);
    if (line.empty())
      break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' '))
      value.remove_prefix(1);
    request.headers.emplace_back(name, value);
  }
  request.body.assign(rest.begin(), rest.end());

  auto decoded = cadenzo::bridge::decode_scheme_request(std::move(request));
  if (!decoded) {
    if (decoded.error().message.empty())
      std::abort();
    return 0;
  }
  // A decoded command keeps only what the checks let through.
  if (!cadenzo::bridge::is_absolute_url(decoded->origin_url) ||
      !cadenzo::is_visible_ascii(decoded->invoke_key))
    std::abort();
  // Every body kind can be answered back: the JSON one is written out again.
  if (auto* json = std::get_if<cadenzo::Json>(&decoded->body))
    (void)cadenzo::dump_json(*json);
  return 0;
}
