#pragma once
// Results in assertions, one line each: EXPECT_TRUE(succeeded(r)) shows the error when there is
// one, and EXPECT_EQ(error_of(r), "...") compares the error (none when r holds a value).
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "core/expected.hpp"

namespace dv::test {

template <class T, class E>
testing::AssertionResult succeeded(const Expected<T, E>& result) {
  if (result) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "failed: " << result.error();
}

template <class T, class E>
std::optional<E> error_of(const Expected<T, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// The value or the error, to compare with either in one assertion.
template <class T, class E>
std::variant<T, E> outcome_of(const Expected<T, E>& result) {
  if (result) return std::variant<T, E>(std::in_place_index<0>, *result);
  return std::variant<T, E>(std::in_place_index<1>, result.error());
}

}  // namespace dv::test
