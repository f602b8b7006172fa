#pragma once

// Errors are values: every fallible operation returns a Result that carries either its value or
// the user-facing error text. The text is what a page or the terminal eventually sees, so it is
// written once, where the failure is understood, and passed along unchanged.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace cadenzo {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}
  // A result of another type whose value converts, as when a JSON answer is made from a text.
  template <typename U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U, T>) Result(Result<U> other)
      : m_storage(other.ok() ? Storage(std::in_place_index<0>, T(std::move(other).value()))
                             : Storage(std::in_place_index<1>, other.take_error())) {}

  bool ok() const { return m_storage.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_storage); }
  const T& value() const& { return std::get<0>(m_storage); }
  T&& value() && { return std::get<0>(std::move(m_storage)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(m_storage); }
  Error take_error() { return std::get<1>(std::move(m_storage)); }

 private:
  using Storage = std::variant<T, Error>;
  Storage m_storage;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return m_error; }
  Error take_error() { return std::move(m_error); }

 private:
  Error m_error;
  bool m_failed = false;
};

}  // namespace cadenzo

// Error propagation for functions that return a Result: on an error, return it from the
// enclosing function; otherwise go on (TRY) or keep the value under `name` (TRY_ASSIGN).
#define CADENZO_CONCAT_INNER(a, b) a##b
#define CADENZO_CONCAT(a, b) CADENZO_CONCAT_INNER(a, b)

#define TRY(expression)                                \
  do {                                                 \
    if (auto try_result_ = (expression); !try_result_) \
      return try_result_.take_error();                 \
  } while (false)

#define TRY_ASSIGN(name, expression)                    \
  auto CADENZO_CONCAT(name, _result_) = (expression);   \
  if (!CADENZO_CONCAT(name, _result_))                  \
    return CADENZO_CONCAT(name, _result_).take_error(); \
  auto name = std::move(CADENZO_CONCAT(name, _result_)).value()
