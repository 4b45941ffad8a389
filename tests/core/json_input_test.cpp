/*
 * Compares parse_bounded_json with the JSON library's own parse, by dumping each result to compact
 * text. One table covers repeated names, malformed text and nesting depth under both duplicate
 * rules. A second test checks member order and lookup in a large object.
 */
#include "core/json_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The order-keeping reader gives what the JSON library's own order-keeping parse gives (members in
// the order written; a repeated name keeps its first place and takes the later value), or refuses.
TEST(JsonInput, BoundedJsonKeepsTheOrderAndTheLibrarysAnswers) {
  // Each text is parsed twice: by default a repeated name takes the later value, and with
  // DuplicateKeys::refuse the whole text is discarded. The same name in two sibling objects is no
  // repeat.
  struct Case {
    std::string text;
    std::string last_wins;  // the compact dump, or "discarded"
    std::string refused_repeats;
  };
  const std::vector<Case> cases = {
      {R"({"b":1,"a":[1,{"z":null,"y":true}],"c":"x"})", R"({"b":1,"a":[1,{"z":null,"y":true}],"c":"x"})",
       R"({"b":1,"a":[1,{"z":null,"y":true}],"c":"x"})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})", "discarded"},
      {R"({"o":{"k":1,"k":{"d":2}},"p":0})", R"({"o":{"k":{"d":2}},"p":0})", "discarded"},
      {R"([{"k":1},{"k":1}])", R"([{"k":1},{"k":1}])", R"([{"k":1},{"k":1}])"},
      {"\xEF\xBB\xBF [1.5,-2,18446744073709551615] ", "[1.5,-2,18446744073709551615]", "[1.5,-2,18446744073709551615]"},
      {R"("text")", R"("text")", R"("text")"},
      {"{}", "{}", "{}"},
      {"[]", "[]", "[]"},
      {R"({"a":1} x)", "discarded", "discarded"},
      {R"({"a":1,})", "discarded", "discarded"},
      {"{\"a\":\"\xff\"}", "discarded", "discarded"},
      {"", "discarded", "discarded"},
      {std::string(64, '[') + std::string(64, ']'), std::string(64, '[') + std::string(64, ']'),
       std::string(64, '[') + std::string(64, ']')},
      {std::string(65, '[') + std::string(65, ']'), "discarded", "discarded"},
  };
  // A discarded value is given a word of its own, so a refusal can be compared like any other
  // result.
  const auto dump = [](const dv::Json& j) { return j.is_discarded() ? std::string("discarded") : j.dump(); };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(dv::parse_bounded_json(c.text)), c.last_wins) << c.text;
    EXPECT_EQ(dump(dv::parse_bounded_json(c.text, dv::DuplicateKeys::refuse)), c.refused_repeats) << c.text;
    // Refused texts are left out because the library's parse throws on malformed input, and the
    // 65-deep array is refused for its depth although it is well-formed JSON.
    if (c.last_wins != "discarded") {
      EXPECT_EQ(dump(dv::Json::parse(c.text)), c.last_wins) << c.text;
    }
  }
}

TEST(JsonInput, ManyMembersKeepTheirOrder) {
  std::string text = "{";
  // Names run down from 4999 while values run up from 0, so a reader that sorted its members would
  // fail the loop below.
  for (int i = 0; i < 5000; ++i) text += (i ? ",\"" : "\"") + std::to_string(4999 - i) + "\":" + std::to_string(i);
  text += "}";
  const dv::Json j = dv::parse_bounded_json(text);
  ASSERT_EQ(j.size(), 5000u);
  int i = 0;
  for (const auto& [key, value] : j.items()) {
    EXPECT_EQ(key, std::to_string(4999 - i));
    EXPECT_EQ(value, i);
    ++i;
  }
  // Name and value add up to 4999, so "17" holds 4999 - 17 = 4982.
  EXPECT_EQ(j.at("17"), 4982);
}

}  // namespace
