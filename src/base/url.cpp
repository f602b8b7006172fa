#include "base/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>

#include "base/ascii.hpp"

namespace cadenzo {
namespace {

std::string range(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast)
    return {};
  return std::string(r.first, static_cast<std::size_t>(r.afterLast - r.first));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  std::string owned(text);
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriA(&uri, owned.c_str(), &error_pos) != URI_SUCCESS)
    return std::nullopt;
  Url url;
  url.scheme = ascii_lowercase(range(uri.scheme));
  if (url.scheme.empty()) {
    uriFreeUriMembersA(&uri);
    return std::nullopt;
  }
  url.host = ascii_lowercase(range(uri.hostText));
  if (uri.hostData.ip6 || uri.hostData.ipFuture.first)
    url.host = "[" + url.host + "]";
  auto port_text = range(uri.portText);
  bool valid = true;
  if (!port_text.empty()) {
    unsigned long port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(static_cast<unsigned char>(c)) || port > 65535) {
        valid = false;
        break;
      }
      port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port > 65535)
      valid = false;
    if (valid)
      url.port = static_cast<std::uint16_t>(port);
  }
  // The path runs from the end of the authority (or the scheme) to the query or fragment. It is
  // found in the text itself: for an empty host ("file:///x", "http://") the parser's ranges
  // point into a constant of its own, not into `owned`. An authority ends at the first "/", "?"
  // or "#", none of which it can contain.
  const std::string_view rest = std::string_view(owned).substr(
      static_cast<std::size_t>(uri.scheme.afterLast - owned.c_str()) + 1);
  std::size_t path_begin = 0;
  if (rest.starts_with("//"))
    path_begin = std::min(rest.find_first_of("/?#", 2), rest.size());
  const std::size_t path_end = std::min(rest.find_first_of("?#", path_begin), rest.size());
  url.path.assign(rest.substr(path_begin, path_end - path_begin));
  if (uri.query.first)
    url.query = range(uri.query);
  if (uri.fragment.first)
    url.fragment = range(uri.fragment);
  uriFreeUriMembersA(&uri);
  if (!valid)
    return std::nullopt;
  return url;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = at(i);
    std::size_t need = 0;
    char32_t min = 0;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      min = 0x10000;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    char32_t c = b & (0x3F >> need);
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size() && (at(i + k) & 0xC0) == 0x80; ++k)
      c = (c << 6) | (at(i + k) & 0x3F);
    if (k <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // One replacement for the maximal invalid prefix, as the usual lossy decoders do.
      out += "\xEF\xBF\xBD";
      i += std::max<std::size_t>(1, k);
      continue;
    }
    out.append(bytes.substr(i, need + 1));
    i += need + 1;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Command paths are nearly always ASCII: no need for a second pass and copy.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
    return bytes;
  return utf8_lossy(bytes);
}

}  // namespace cadenzo
