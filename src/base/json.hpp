#pragma once

// One JSON library for the whole tree: nlohmann/json from Debian. `Json` is for values whose key
// order does not matter (command arguments, answers); `OrderedJson` keeps insertion order, for
// records that pages see with a fixed key order.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cadenzo {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Serialises compactly. Text that is not valid UTF-8 is written with U+FFFD in place of the bad
// bytes instead of throwing: a stray byte from the outside must never take a command down.
template <typename BasicJson>
std::string dump_json(const BasicJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The JSON string literal for `text`, quotes included (invalid UTF-8 replaced as above).
inline std::string json_string_literal(std::string_view text) {
  return dump_json(Json(std::string(text)));
}

}  // namespace cadenzo
