// Cutting long string values before parsing: the result still parses, every cut value is a prefix
// of the original, and everything else is unchanged.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "transcripts/long_strings.hpp"

namespace dv::monitor {
namespace {

TEST(CutLongStrings, KeepsValidJsonAndPrefixes) {
  const std::string texts[] = {
      "plain ascii text that is long enough",
      "quote \" backslash \\ slash / tab \t newline \n end",
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 mixed widths",
      "\\u escapes \x01 \x1F and a pair \xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
  };
  for (const auto& text : texts) {
    dv::Json original = dv::Json::object();
    original["type"] = "user";
    original["n"] = 42;
    original["message"]["content"] = text;
    original["message"]["short"] = "ok";
    // Escapes as written by a JSON writer, and the pair also as \u escapes.
    for (const std::string& line : {original.dump(), original.dump(-1, ' ', true)}) {
      for (size_t keep = 4; keep < 40; ++keep) {  // the short values stay whole
        std::string out;
        const bool cut = cut_long_strings(line, out, keep);
        const dv::Json parsed = dv::Json::parse(cut ? out : line, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << line << " keep " << keep << " -> " << out;
        EXPECT_EQ(parsed["n"], 42);
        EXPECT_EQ(parsed["message"]["short"], "ok");
        const std::string got = parsed["message"]["content"];
        EXPECT_EQ(text.substr(0, got.size()), got) << keep;
        EXPECT_LE(got.size(), keep);
      }
    }
  }
  std::string out = "untouched";
  EXPECT_FALSE(cut_long_strings(R"({"a long member name":"short","b":[1,2]})", out, 5));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(cut_long_strings(R"({"a":"unterminated)", out, 2));
}

}  // namespace
}  // namespace dv::monitor
