// A small value-or-error type in the shape of C++23's std::expected.
// Results cross module seams as values; nothing here throws.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmo {

// Marks a value as an error, so that Expected can tell it from a success even when both have the
// same type.
template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

// Deduces E from the argument: Unexpected(std::string(...)) is an Unexpected<std::string>.
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so a function can simply return its value. Expected itself is excluded so that this
  // template cannot take over from the copy and move constructors.
  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Expected>>>
  Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  // G need not be E; it is enough that E can be constructed from it, as a std::string can from a
  // const char*.
  template <class G>
  Expected(Unexpected<G> error)  // NOLINT
      : state_(std::in_place_index<1>, std::move(error).error()) {}

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Callers check has_value first. The assert catches a wrong call, and without asserts std::get
  // still checks the index.
  T& value() & {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(state_);
  }
  // Moves the value out of an expiring result, which lets a move-only T be taken from it.
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

  // Copies the stored value, so T must be copyable here; the fallback is converted to T only on an
  // error.
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  // Index 0 is the value and 1 the error. Access goes by index, not by type, so T and E may be the
  // same.
  std::variant<T, E> state_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Default construction means success, which is what `return {};` gives.
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> error) : error_(std::move(error).error()), failed_(true) {}  // NOLINT

  [[nodiscard]] bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  E& error() & {
    assert(failed_);
    return error_;
  }
  const E& error() const& {
    assert(failed_);
    return error_;
  }

 private:
  // Exists on success too, so E must be default-constructible; failed_ alone decides the state,
  // and an empty error text can still be a failure.
  E error_{};
  bool failed_ = false;
};

}  // namespace velmo
