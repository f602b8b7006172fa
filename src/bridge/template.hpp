#pragma once

// Bridge scripts are text templates with two kinds of slots: value slots (`__TEMPLATE_x__`),
// filled with a JSON value parsed in the page from a single-quoted string, and raw slots
// (`__RAW_x__`), filled with script text as it is.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace cadenzo::bridge {

struct Slot {
  std::string name;         // the whole placeholder, "__TEMPLATE_os_name__"
  std::string replacement;  // already rendered
};

// A value slot's replacement is `JSON.parse('...')` of the value's JSON text, with backslashes
// and single quotes escaped (protocol::json_parse_expression).
Slot value_slot(std::string name, const Json& value);
Slot raw_slot(std::string name, std::string text);

// Replaces every occurrence of every slot name.
std::string render(std::string_view script, const std::vector<Slot>& slots);

// The embedded bridge script named `name` ("core.js"). Aborts on an unknown name: the set is
// fixed at build time.
std::string_view bridge_script(std::string_view name);

}  // namespace cadenzo::bridge
