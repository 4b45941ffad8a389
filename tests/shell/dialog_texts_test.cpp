// The message boxes' buttons follow the language the page declares.
#include "shell/dialog_texts.hpp"

#include <gtest/gtest.h>

namespace dv::shell {
namespace {

// The first part of the tag decides: zh must stand alone or be followed by a hyphen or underscore,
// in any letter case. So zhx, a lone z and an empty tag get English.
TEST(DialogTexts, ChineseOnlyForAChineseLanguageTag) {
  struct Case {
    const char* lang;
    const char* ok;
    const char* cancel;
  };
  const Case cases[] = {
      {"zh-CN", "确定", "取消"}, {"zh", "确定", "取消"}, {"ZH-tw", "确定", "取消"}, {"zh_Hans", "确定", "取消"},
      {"en", "OK", "Cancel"},    {"", "OK", "Cancel"},   {"zhx", "OK", "Cancel"},   {"z", "OK", "Cancel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog_texts(c.lang).ok, c.ok) << c.lang;
    EXPECT_EQ(dialog_texts(c.lang).cancel, c.cancel) << c.lang;
  }
}

}  // namespace
}  // namespace dv::shell
