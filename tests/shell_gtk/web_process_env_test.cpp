/*
 * Presets one JavaScriptCore switch and clears another, then checks the environment and the
 * returned names after set_web_process_environment() has run.
 */
#include "shell/gtk/web_process_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace dv::shell::gtk {
namespace {

TEST(WebProcessEnvironment, KeepsTheUsersValueAndNamesOnlyWhatItSet) {
  ::setenv("JSC_useDFGJIT", "true", 1);
  ::unsetenv("JSC_useFTLJIT");
  const auto set = set_web_process_environment();
  EXPECT_STREQ(std::getenv("JSC_useDFGJIT"), "true");
  EXPECT_STREQ(std::getenv("JSC_useFTLJIT"), "false");
  EXPECT_EQ(std::count(set.begin(), set.end(), "JSC_useDFGJIT"), 0);
  // An exact count also fails if the name is listed twice.
  EXPECT_EQ(std::count(set.begin(), set.end(), "JSC_useFTLJIT"), 1);
}

}  // namespace
}  // namespace dv::shell::gtk
