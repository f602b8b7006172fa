#pragma once

// What the tests of events read back from an emit script.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace cadenzo::bridge {

// The ids an emit script hands to the page: the JSON array it ends with.
inline std::vector<std::uint32_t> dispatched_ids(const std::string& script) {
  auto open = script.rfind('[');
  auto close = script.rfind(']');
  return Json::parse(script.substr(open, close - open + 1)).get<std::vector<std::uint32_t>>();
}

}  // namespace cadenzo::bridge
