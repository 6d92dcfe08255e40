// A small result type with the interface of std::expected, so that failures
// travel as values through every module (no exception crosses a module
// boundary). It can be swapped for std::expected once the toolchains have it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }
  const E& error() const& { return error_; }

 private:
  E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

namespace detail {
[[noreturn]] inline void bad_result_access() {
  std::fputs("Result accessed in the wrong state\n", stderr);
  std::abort();
}
}  // namespace detail

// Either a value of T or an error of E.
template <class T, class E>
class Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <class G>
  Result(Unexpected<G> error)  // NOLINT
      : state_(std::in_place_index<1>, std::move(error).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { check(true); return std::get<0>(state_); }
  const T& value() const& { check(true); return std::get<0>(state_); }
  T&& value() && { check(true); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { check(false); return std::get<1>(state_); }
  const E& error() const& { check(false); return std::get<1>(state_); }
  E&& error() && { check(false); return std::get<1>(std::move(state_)); }

 private:
  void check(bool want_value) const {
    if (has_value() != want_value) detail::bad_result_access();
  }
  std::variant<T, E> state_;
};

// Success without a value, or an error of E.
template <class E>
class Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Unexpected<G> error) : error_(std::move(error).error()) {}  // NOLINT

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (!has_value()) detail::bad_result_access();
  }

  E& error() & { check(); return *error_; }
  const E& error() const& { check(); return *error_; }
  E&& error() && { check(); return std::move(*error_); }

 private:
  void check() const {
    if (has_value()) detail::bad_result_access();
  }
  std::optional<E> error_;
};

}  // namespace tarnwick
