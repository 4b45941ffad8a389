// Mode texts and layer maps as the desktop program and users write them.
#include "state/harness_modes.hpp"

#include <gtest/gtest.h>

namespace dv::monitor {
namespace {

// Checks two parsers that treat unknown words differently: `parse_harness_mode` falls back to
// codex, while `parse_harness_map` drops the entry. Both trim, ignore case and accept a leading
// BOM. The whole trimmed text has to match, so "Off!" and "auto off" become codex.
TEST(HarnessMode, Table) {
  struct Case {
    const char* text;
    const char* mode;
  } cases[] = {{" Auto\n", "auto"},
               {"OFF", "off"},
               {"\xEF\xBB\xBFworkbuddy", "workbuddy"},
               {"Claude\r\n", "claude"},
               {"qwen", "codex"},
               {"Off!", "codex"},
               {"", "codex"},
               {"auto off", "codex"}};
  for (const auto& c : cases) EXPECT_EQ(parse_harness_mode(c.text), c.mode) << c.text;
}

TEST(HarnessMap, KeepsOnlyHarnessValues) {
  // Entry 3 is unknown, 4 and 5 are modes but no harnesses, and 6 is not a string, so 1 and 2
  // remain.
  EXPECT_EQ(parse_harness_map(R"({"mapping":{"1":"codex","2":" WorkBuddy ","3":"qwen","4":"auto","5":"off","6":7}})"),
            (HarnessMap{{"1", "codex"}, {"2", "workbuddy"}}));
  EXPECT_EQ(parse_harness_map("\xEF\xBB\xBF{\"mapping\":{\"10\":\"TRAE\"}}"), (HarnessMap{{"10", "trae"}}));
  for (const char* bad : {"", "{", "[]", R"({"mapping":[]})", R"({"map":{"1":"codex"}})"})
    EXPECT_TRUE(parse_harness_map(bad).empty()) << bad;
}

}  // namespace
}  // namespace dv::monitor
