#pragma once
// A value or the reason there is none, shaped like C++23's std::expected (which g++ 12's library
// lacks): `Expected<T>` holds a T or an error, `Expected<void>` nothing or an error. The error is
// the user's text unless a caller needs more. Results cannot be dropped unread.
//
//   Expected<void> save(...) { if (failed) return unexpected("why"); return {}; }
//   if (auto saved = save(...); !saved) report(saved.error());
//
// value(), operator*, operator-> and error() check what is held and throw std::bad_variant_access
// when it is the other one, where std::expected leaves * and -> unchecked.
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace dv {

// The error side of an Expected, as it is returned.
template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class Expected;

namespace detail {

template <class U>
inline constexpr bool is_unexpected = false;
template <class G>
inline constexpr bool is_unexpected<Unexpected<G>> = true;

// What an Expected<T, E> holding a value is made from: anything a T is made from but an Expected
// or an Unexpected.
template <class U, class T, class E>
concept ValueOf = !std::is_void_v<T> && std::constructible_from<T, U> && !is_unexpected<std::remove_cvref_t<U>> &&
                  !std::same_as<std::remove_cvref_t<U>, Expected<T, E>>;

template <class G, class E>
concept ErrorOf = std::constructible_from<E, G>;

}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Expected {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  using value_type = T;
  using error_type = E;

  Expected() : held_(std::in_place_index<0>) {}
  template <detail::ValueOf<T, E> U = Stored>
  Expected(U&& value) : held_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <detail::ErrorOf<E> G>
  Expected(Unexpected<G> failure) : held_(std::in_place_index<1>, std::move(failure).error()) {}

  bool has_value() const noexcept { return held_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // For Expected<void>: nothing, once it is known that no error is held.
  std::add_lvalue_reference_t<T> value() & { return get(*this); }
  std::add_lvalue_reference_t<const T> value() const& { return get(*this); }
  std::add_rvalue_reference_t<T> value() && { return get(std::move(*this)); }
  std::add_lvalue_reference_t<T> operator*() & { return value(); }
  std::add_lvalue_reference_t<const T> operator*() const& { return value(); }
  std::add_rvalue_reference_t<T> operator*() && { return std::move(*this).value(); }
  std::add_pointer_t<T> operator->() { return &value(); }
  std::add_pointer_t<const T> operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(held_); }
  E&& error() && { return std::get<1>(std::move(held_)); }

 private:
  template <class Self>
  static decltype(auto) get(Self&& self) {
    if constexpr (std::is_void_v<T>)
      (void)std::get<0>(self.held_);
    else
      return std::get<0>(std::forward<Self>(self).held_);
  }

  std::variant<Stored, E> held_;
};

}  // namespace dv
