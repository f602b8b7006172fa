#include "bridge/transports.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "base/url.hpp"
#include "bridge/args.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::bridge {
namespace {

// tchar: ALPHA / DIGIT / "!" / "#" / "$" / "%" / "&" / "'" / "*" / "+" / "-" / "." / "^" / "_"
// / "`" / "|" / "~"
constexpr auto kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_ascii_alnum(static_cast<unsigned char>(c));
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~"))
    table[c] = true;
  return table;
}();

bool is_token_char(unsigned char c) {
  return kTokenChars[c];
}

struct MediaType {
  std::string_view type, subtype;  // as written
  bool has_parameters = false;
  std::string_view text;  // as written, trimmed

  bool is(std::string_view want_type, std::string_view want_subtype) const {
    return !has_parameters && equals_ignoring_ascii_case(type, want_type) &&
           equals_ignoring_ascii_case(subtype, want_subtype);
  }
  // How the error text names it: the lower-case essence, or the whole text when it has
  // parameters.
  std::string name() const {
    if (has_parameters)
      return std::string(text);
    return ascii_lowercase(std::string(type) + "/" + std::string(subtype));
  }
};

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// type "/" subtype *( OWS ";" OWS parameter ), parameter = token "=" ( token / quoted-string )
std::optional<MediaType> parse_media_type(std::string_view text) {
  MediaType media;
  text = trim_ows(text);
  media.text = text;
  std::size_t i = 0;
  auto token = [&](std::string_view& out) {
    std::size_t start = i;
    while (i < text.size() && is_token_char(static_cast<unsigned char>(text[i])))
      ++i;
    out = text.substr(start, i - start);
    return i > start;
  };
  if (!token(media.type) || i >= text.size() || text[i] != '/')
    return std::nullopt;
  ++i;
  if (!token(media.subtype))
    return std::nullopt;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    if (i >= text.size() || text[i] != ';')
      return std::nullopt;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    std::string_view name, value;
    if (!token(name) || i >= text.size() || text[i] != '=')
      return std::nullopt;
    ++i;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\')
          ++i;
        ++i;
      }
      if (i >= text.size())
        return std::nullopt;
      ++i;
    } else if (!token(value)) {
      return std::nullopt;
    }
    media.has_parameters = true;
  }
  return media;
}

Result<std::uint32_t> numeric_header(const Headers& headers, std::string_view name,
                                     const char* missing, const char* not_string,
                                     const char* not_numeric) {
  const std::string* value = find_header(headers, name);
  if (!value)
    return make_error(missing);
  if (!is_visible_ascii(*value))
    return make_error(not_string);
  auto number = parse_u32_decimal(*value);
  if (!number)
    return make_error(not_numeric);
  return *number;
}

std::optional<std::uint32_t> json_u32(const Json& value) {
  if (!value.is_number_unsigned() && !value.is_number_integer())
    return std::nullopt;
  if (value.is_number_integer() && value.get<std::int64_t>() < 0)
    return std::nullopt;
  auto v = value.get<std::uint64_t>();
  if (v > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The 1-based byte at which `text` opens an array or object `limit` levels deep already, if it
// does. Brackets inside strings do not count. Exact for valid JSON; for anything else the reader
// has the last word.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Parses exactly one JSON value that nests at most `max_depth` levels. A NUL byte is never valid
// JSON, but the reader would take it for the end of the input and accept "123\0"; it is refused
// first. Text that is not JSON gets the reader's own error, whatever its depth; valid JSON that
// nests too deeply is parsed (the reader needs no stack for it) and then refused, before any
// copy or write of the value could recurse. `named_depth` is the depth the error text names.
Result<Json> parse_json_value(std::string_view text, std::size_t max_depth,
                              std::size_t named_depth) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return make_error("[json.exception.parse_error.101] parse error at byte " +
                      std::to_string(nul + 1) + ": invalid character U+0000 in JSON text");
  Json value;
  try {
    value = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
  if (auto at = too_deep_at(text, max_depth))
    return make_error("JSON nested deeper than " + std::to_string(named_depth) +
                      " levels at byte " + std::to_string(*at));
  return value;
}

}  // namespace

bool is_absolute_url(std::string_view text) {
  // scheme ":" rest, the scheme a letter then letters, digits, "+", "-" or "."; no white space.
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return false;
  if (!is_ascii_alpha(static_cast<unsigned char>(text[0])))
    return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool is_header_name(std::string_view name) {
  if (name.empty())
    return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

Result<CommandRequest> decode_scheme_request(platform::SchemeRequest request) {
  CommandRequest out;
  // The path after the authority, without query or fragment. Read leniently: engines leave some
  // characters unescaped that a strict URI parser would refuse.
  std::string_view path = request.url;
  if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
    path.remove_prefix(scheme_end + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty())
    path.remove_prefix(1);
  out.command = percent_decode_lossy(path);

  const Headers& headers = request.headers;
  // Without a (readable) Content-Type the body is raw bytes.
  MediaType media{"application", "octet-stream", false, "application/octet-stream"};
  if (const std::string* type = find_header(headers, protocol::kContentTypeHeader);
      type && is_visible_ascii(*type)) {
    auto parsed = parse_media_type(*type);
    if (!parsed)
      return make_error("unknown content type");
    media = *parsed;
  }

  const std::string* key = find_header(headers, protocol::kInvokeKeyHeader);
  if (!key)
    return make_error("missing Orrin-Invoke-Key header");
  if (!is_visible_ascii(*key))
    return make_error("Orrin invoke key header value must be a string");
  out.invoke_key = *key;

  const std::string* origin = find_header(headers, protocol::kOriginHeader);
  if (!origin)
    return make_error("missing Origin header");
  if (!is_visible_ascii(*origin))
    return make_error("Origin header value must be a string");
  if (!is_absolute_url(*origin))
    return make_error("Origin header is not a valid URL");
  out.origin_url = *origin;

  auto callback =
      numeric_header(headers, protocol::kCallbackHeader, "missing Orrin-Callback header",
                     "Orrin callback header value must be a string",
                     "Orrin callback header value must be a numeric string");
  if (!callback)
    return callback.take_error();
  out.callback = *callback;
  auto error = numeric_header(headers, protocol::kErrorHeader, "missing Orrin-Error header",
                              "Orrin error header value must be a string",
                              "Orrin error header value must be a numeric string");
  if (!error)
    return error.take_error();
  out.error = *error;

  if (media.is("application", "octet-stream")) {
    out.body = std::move(request.body);
  } else if (media.is("application", "json")) {
    if (request.body.empty()) {
      out.body = Json::object();
    } else {
      auto body = parse_json_value(
          std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
          kMaxJsonDepth, kMaxJsonDepth);
      if (!body)
        return body.take_error();
      out.body = std::move(body).value();
    }
  } else {
    return make_error("content type " + media.name() + " is not implemented");
  }
  out.headers = std::move(request.headers);
  return out;
}

namespace {

// Builds each header string once, in place: an initializer list would construct every one and
// then copy it, and every command answer goes through here.
platform::SchemeResponse answer_with_headers(
    int status, std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers.reserve(headers.size());
  for (const auto& [name, value] : headers)
    response.headers.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                                  std::forward_as_tuple(value));
  return response;
}

// Pages read the routing header of every answer, whatever their origin.
constexpr std::string_view kExposedHeaders = protocol::kResponseHeader;

}  // namespace

platform::SchemeResponse scheme_text_answer(int status, std::string_view text) {
  auto response = answer_with_headers(status, {{protocol::kContentTypeHeader, "text/plain"},
                                               {protocol::kAllowOriginHeader, "*"},
                                               {protocol::kExposeHeadersHeader, kExposedHeaders}});
  response.body.assign(text.begin(), text.end());
  return response;
}

platform::SchemeResponse scheme_options_answer() {
  return answer_with_headers(200, {{protocol::kAllowHeadersHeader, "*"},
                                   {protocol::kAllowOriginHeader, "*"},
                                   {protocol::kExposeHeadersHeader, kExposedHeaders}});
}

platform::SchemeResponse scheme_answer(CommandResponse answer) {
  const bool raw = answer.kind == CommandResponse::Kind::Raw;
  const bool error = answer.kind == CommandResponse::Kind::Error;
  auto response = answer_with_headers(
      200, {{protocol::kContentTypeHeader, raw ? "application/octet-stream" : "application/json"},
            {protocol::kResponseHeader, error ? protocol::kResponseError : protocol::kResponseOk},
            {protocol::kAllowOriginHeader, "*"},
            {protocol::kExposeHeadersHeader, kExposedHeaders}});
  if (raw)
    response.body = std::move(answer.bytes);
  else
    response.body.assign(answer.json.begin(), answer.json.end());
  return response;
}

Result<CommandRequest> decode_message(std::string_view text) {
  // One level more for the message's own object, so that a payload may nest as deeply as a
  // scheme request's body.
  auto parsed = parse_json_value(text, kMaxJsonDepth + 1, kMaxJsonDepth);
  if (!parsed)
    return parsed.take_error();
  const Json& message = *parsed;
  if (!message.is_object())
    return make_error(invalid_type(message, "struct Message"));
  auto field = [&](std::string_view key) -> const Json* {
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
  };
  auto missing = [](std::string_view key) {
    return make_error("missing field `" + std::string(key) + "`");
  };

  CommandRequest out;
  const Json* cmd = field("cmd");
  if (!cmd)
    return missing("cmd");
  if (!cmd->is_string())
    return make_error(invalid_type(*cmd, "a string"));
  out.command = cmd->get<std::string>();
  for (auto [key, target] :
       {std::pair{"callback", &out.callback}, std::pair{"error", &out.error}}) {
    const Json* id = field(key);
    if (!id)
      return missing(key);
    auto number = json_u32(*id);
    if (!number)
      return make_error(invalid_type(*id, "u32"));
    *target = *number;
  }
  const Json* payload = field("payload");
  if (!payload)
    return missing("payload");
  out.body = *payload;
  const Json* key = field(protocol::kInvokeKeyField);
  if (!key)
    return missing(protocol::kInvokeKeyField);
  if (!key->is_string())
    return make_error(invalid_type(*key, "a string"));
  out.invoke_key = key->get<std::string>();

  if (const Json* options = field("options"); options && !options->is_null()) {
    if (!options->is_object())
      return make_error(invalid_type(*options, "struct Options"));
    if (auto headers = options->find("headers"); headers != options->end()) {
      if (!headers->is_object())
        return make_error(invalid_type(*headers, "a map"));
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
          return make_error(invalid_type(value, "a string"));
        const auto header_value = value.get<std::string>();
        if (!is_header_name(name) || !is_visible_ascii(header_value))
          return make_error("invalid header `" + name + "` `" + header_value + "`");
        out.headers.emplace_back(name, header_value);
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_boolean())
      return make_error(invalid_type(*blocked, "a boolean"));
  }
  return out;
}

std::string message_answer_script(const CommandResponse& response, std::uint32_t callback,
                                  std::uint32_t error) {
  switch (response.kind) {
    case CommandResponse::Kind::Raw:
      return protocol::answer_bytes_script(callback, response.bytes);
    case CommandResponse::Kind::Error:
      return protocol::answer_script(error, response.json);
    case CommandResponse::Kind::Json:
      break;
  }
  return protocol::answer_script(callback, response.json);
}

}  // namespace cadenzo::bridge
