#pragma once

// Absolute URLs as far as the shell needs them: scheme, host, explicit port, path, query.
// Parsing is RFC 3986 (uriparser); schemes and hosts are compared in lower case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cadenzo {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for URLs without an authority ("data:", "about:")
  std::optional<std::uint16_t> port;  // only when written explicitly
  std::string path;                   // as written, percent-encoding kept
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Parses an absolute URL (one with a scheme); nullopt for anything else.
  static std::optional<Url> parse(std::string_view text);
};

// Decodes %XX escapes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Replaces invalid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace cadenzo
