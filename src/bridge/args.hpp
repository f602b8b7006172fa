#pragma once

// Reading a command's arguments from its body, with the texts a page sees when one is wrong:
// "invalid args `{key}` for command `{command}`: {detail}".

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "bridge/command.hpp"

namespace cadenzo::bridge {

// How a value that is not what was expected is described ("string \"abc\"", "integer `5`").
std::string describe_json(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

// "unknown variant `{name}`, expected one of `A`, `B`": a name outside a fixed list.
template <typename Names>
std::string unknown_variant(std::string_view name, const Names& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected one of ";
  bool first = true;
  for (const auto& n : names) {
    out += (first ? "`" : ", `") + std::string(n) + "`";
    first = false;
  }
  return out;
}

// The position of `name` in a fixed list of names.
template <typename Names>
std::optional<std::size_t> name_index(std::string_view name, const Names& names) {
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (names[i] == name)
      return i;
  return std::nullopt;
}

// Decoders turn one JSON value into T or the reader's description of the mismatch.
template <typename T>
struct Decoder;

template <>
struct Decoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};

template <>
struct Decoder<bool> {
  static Result<bool> decode(const Json& value) {
    if (!value.is_boolean())
      return make_error(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& value) {
    if (!value.is_string())
      return make_error(invalid_type(value, "a string"));
    return value.get<std::string>();
  }
};

template <>
struct Decoder<double> {
  static Result<double> decode(const Json& value) {
    if (!value.is_number())
      return make_error(invalid_type(value, "f64"));
    return value.get<double>();
  }
};

// Integers are never truncated or wrapped: a float, a negative number for an unsigned type or a
// number beyond the type's range is a mismatch.
template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct Decoder<T> {
  static constexpr const char* name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
      return "u8";
    if constexpr (std::is_same_v<T, std::uint16_t>)
      return "u16";
    if constexpr (std::is_same_v<T, std::uint32_t>)
      return "u32";
    if constexpr (std::is_same_v<T, std::uint64_t>)
      return "u64";
    if constexpr (std::is_same_v<T, std::int8_t>)
      return "i8";
    if constexpr (std::is_same_v<T, std::int16_t>)
      return "i16";
    if constexpr (std::is_same_v<T, std::int32_t>)
      return "i32";
    return "i64";
  }
  static Result<T> decode(const Json& value) {
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return make_error("invalid value: integer `" + std::to_string(v) + "`, expected " + name());
      return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // Values built in code rather than parsed keep a signed type even when not negative.
        if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max())
          return static_cast<T>(v);
        return make_error("invalid value: integer `" + std::to_string(v) + "`, expected " + name());
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return make_error("invalid value: integer `" + std::to_string(v) + "`, expected " +
                            name());
        return static_cast<T>(v);
      }
    }
    return make_error(invalid_type(value, name()));
  }
};

template <typename T>
struct Decoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& value) {
    if (value.is_null())
      return std::optional<T>();
    auto inner = Decoder<T>::decode(value);
    if (!inner)
      return inner.take_error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <typename T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array())
      return make_error(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto item = Decoder<T>::decode(element);
      if (!item)
        return item.take_error();
      out.push_back(std::move(item).value());
    }
    return out;
  }
};

class Args {
 public:
  // `command` is the command's own name ("size"), used in every error text.
  Args(const Invocation& invocation, std::string command)
      : m_invocation(invocation), m_command(std::move(command)) {}

  template <typename T>
  Result<T> required(const std::string& key) const {
    auto value = lookup(key, true);
    if (!value)
      return value.take_error();
    auto decoded = Decoder<T>::decode(**value);
    if (!decoded)
      return failure(key, decoded.error().message);
    return decoded;
  }

  // Absent keys and null values are simply absent.
  template <typename T>
  Result<std::optional<T>> optional(const std::string& key) const {
    auto value = lookup(key, false);
    if (!value)
      return value.take_error();
    if (!*value || (*value)->is_null())
      return std::optional<T>();
    auto decoded = Decoder<T>::decode(**value);
    if (!decoded)
      return failure(key, decoded.error().message);
    return std::optional<T>(std::move(decoded).value());
  }

  Error failure(const std::string& key, const std::string& detail) const;

 private:
  // The value under `key`; nullptr when absent and not required.
  Result<const Json*> lookup(const std::string& key, bool required) const;

  const Invocation& m_invocation;
  std::string m_command;
};

}  // namespace cadenzo::bridge
