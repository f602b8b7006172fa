#include "bridge/args.hpp"

namespace cadenzo::bridge {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + dump_json(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_json(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_json(value) + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

Error Args::failure(const std::string& key, const std::string& detail) const {
  return make_error("invalid args `" + key + "` for command `" + m_command + "`: " + detail);
}

Result<const Json*> Args::lookup(const std::string& key, bool required) const {
  if (std::holds_alternative<Bytes>(m_invocation.body))
    return failure(key, "command " + m_command + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
  const Json& body = std::get<Json>(m_invocation.body);
  if (body.is_object()) {
    if (auto it = body.find(key); it != body.end())
      return &*it;
  }
  if (required)
    return failure(key, "command " + m_command + " missing required key " + key);
  return static_cast<const Json*>(nullptr);
}

}  // namespace cadenzo::bridge
