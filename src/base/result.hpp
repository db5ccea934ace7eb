// A value or an error. Errors are texts (usually keyed-message text) unless a
// module needs a richer error type; no exception hierarchies.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace korvanel {

// Carries either a value or an error back from a call. A callee returns a plain value, or wraps
// its error with err(), and the implicit constructors of Result accept both. Callers test ok()
// before they read, because value() and error() each reach one side.
template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
// Overload resolution prefers this to the template for string literals, which would otherwise
// decay to Err<const char*>. e must not be null, since a std::string is built from it.
inline Err<std::string> err(const char* e) { return Err<std::string>{e}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // The alternative is picked by position, so Result<std::string> works although T and E are then
  // the same type.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class E2>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when the result holds an error.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success without a value.
struct Unit {};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class E2>
  Result(Err<E2> e) : failed_(true), e_(std::move(e.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { return e_; }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  bool failed_ = false;
  // Exists on success too, so E must be default-constructible, and error() on a success gives this
  // default instead of throwing.
  E e_{};
};

using Status = Result<void, std::string>;

}  // namespace korvanel
