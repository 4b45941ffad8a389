// The result type: each side is reached only where it is held, and an error given as any text
// becomes the result's error.
#include "core/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <variant>

namespace dv {
namespace {

// Both returns convert implicitly: a plain int becomes the value, and only the unexpected wrapper
// makes an error.
Expected<int> half(int n) {
  if (n % 2 != 0) return unexpected(std::to_string(n) + " is odd");
  return n / 2;
}

Expected<void> check_even(int n) {
  if (n % 2 != 0) return unexpected("odd");
  // Empty braces mean success, since a void result has no value to give.
  return {};
}

TEST(Expected, HoldsTheValueOrTheError) {
  const auto even = half(8);
  ASSERT_TRUE(even.has_value());
  EXPECT_TRUE(even);
  EXPECT_EQ(even.value(), 4);
  EXPECT_EQ(*even, 4);
  EXPECT_THROW((void)even.error(), std::bad_variant_access);

  const auto odd = half(7);
  EXPECT_FALSE(odd.has_value());
  EXPECT_FALSE(odd);
  EXPECT_EQ(odd.error(), "7 is odd");
  EXPECT_THROW((void)odd.value(), std::bad_variant_access);
  // Dereferencing is checked just as value() is, so reading the wrong side throws instead of
  // giving garbage.
  EXPECT_THROW((void)*odd, std::bad_variant_access);
}

TEST(Expected, VoidHoldsNothingOrTheError) {
  const auto ok = check_even(2);
  EXPECT_TRUE(ok);
  EXPECT_NO_THROW(ok.value());
  EXPECT_THROW((void)ok.error(), std::bad_variant_access);
  const auto failed = check_even(3);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "odd");
  EXPECT_THROW(failed.value(), std::bad_variant_access);
  EXPECT_TRUE(Expected<void>{});
}

TEST(Expected, ErrorsOfAnyTextAndValuesOfTheErrorsTypeStayApart) {
  // With std::string on both sides the type cannot tell them apart, so a bare string must land as
  // the value and an error needs unexpected.
  const Expected<std::string> text = std::string("value");  // the same type on both sides
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 5u);
  // The string_view is turned into the std::string that the result holds as its error.
  const Expected<std::string> refused = unexpected(std::string_view("refused"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
}

TEST(Expected, MovesItsValueAndItsErrorOut) {
  Expected<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  // A unique_ptr cannot be copied, so this compiles only if value() on an expiring result hands
  // the value out by move.
  const std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);

  // The second template argument replaces the default error type, and error() must move its
  // content out in the same way.
  Expected<int, std::unique_ptr<int>> failed = unexpected(std::make_unique<int>(6));
  const std::unique_ptr<int> reason = std::move(failed).error();
  EXPECT_EQ(*reason, 6);
}

}  // namespace
}  // namespace dv
