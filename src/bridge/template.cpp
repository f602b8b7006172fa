#include "bridge/template.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/embedded_file.hpp"
#include "bridge/protocol.hpp"

namespace cadenzo::embedded {
std::span<const EmbeddedFile> bridge_scripts();
}  // namespace cadenzo::embedded

namespace cadenzo::bridge {

Slot value_slot(std::string name, const Json& value) {
  return {std::move(name), protocol::json_parse_expression(dump_json(value))};
}

Slot raw_slot(std::string name, std::string text) {
  return {std::move(name), std::move(text)};
}

std::string render(std::string_view script, const std::vector<Slot>& slots) {
  std::string text(script);
  for (const auto& slot : slots) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
      auto found = text.find(slot.name, pos);
      if (found == std::string::npos)
        break;
      out.append(text, pos, found - pos);
      out += slot.replacement;
      pos = found + slot.name.size();
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string_view bridge_script(std::string_view name) {
  for (const auto& file : embedded::bridge_scripts())
    if (file.key == name)
      return file.text();
  std::fprintf(stderr, "missing bridge script %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace cadenzo::bridge
