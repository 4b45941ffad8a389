/*
 * Checks strict JSON parsing, compact output, range-checked unsigned values and size-limited file
 * reads. The JSON tests work on text in memory, while the file test builds regular files and links
 * in a temporary folder. Most refusals show as an empty optional, but read_bounded_file_or_throw
 * reports its refusal as a system_error.
 */
#include "core/json_strict.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/bounded_read.hpp"
#include "support/temp_dir.hpp"

using dv::Json;

TEST(JsonStrict, OnlyOneCleanValueIsAccepted) {
  // A leading byte order mark and outer white space are accepted, but a repeated name is refused
  // at any depth within one object. Nesting may reach 64 arrays and not 65.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"a":1,"b":[1,{"a":2}]})", true},
      {"\xEF\xBB\xBF{\"a\":1}", true},
      {" {\"a\":1} \n", true},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"k":1,"k":1}})", false},
      {R"([{"k":1},{"k":1}])", true},  // the same key in two objects is fine
      {R"({"a":1} x)", false},
      {R"({"a":1}{"b":2})", false},
      {"{\"a\":\"\xff\"}", false},
      {R"({"a":1,})", false},
      {"", false},
      {std::string(64, '[') + std::string(64, ']'), true},
      {std::string(65, '[') + std::string(65, ']'), false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(dv::parse_json_strict(text).has_value(), ok) << text;
}

TEST(JsonStrict, CompactTextKeepsUtf8AndEscapesOnlyWhatJsonNeeds) {
  Json value = Json::object();
  value["path"] = "/home/用户/\"q\"\\x\n";
  value["n"] = 1;
  EXPECT_EQ(dv::compact_json(value), "{\"path\":\"/home/用户/\\\"q\\\"\\\\x\\n\",\"n\":1}");
  // A byte that is not UTF-8 is written as U+FFFD, the bytes EF BF BD, so dumping such a string
  // does not throw.
  EXPECT_EQ(dv::compact_json(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonStrict, UnsignedValuesMustBeIntegersInRange) {
  // 65535 is the largest 16-bit value and 65536 is one past it. 1.0 is refused because it parses
  // as a floating-point number, whatever its value.
  EXPECT_EQ(dv::unsigned_value<std::uint16_t>(Json::parse("65535")), 65535);
  for (const char* text : {"65536", "-1", "1.0", "\"80\"", "null"})
    EXPECT_EQ(dv::unsigned_value<std::uint16_t>(Json::parse(text)), std::nullopt) << text;
}

TEST(BoundedRead, OnlyRegularFilesUpToTheLimitAreRead) {
  dv::test::TempDir dir;
  const auto file = dir.path / "f";
  std::ofstream(file) << std::string(4096, 'x');
  // The limit is inclusive: 4096 bytes fit a cap of 4096, and a cap of 4095 gives nothing rather
  // than a truncated text.
  EXPECT_EQ(dv::read_bounded_file(file, 4096)->size(), 4096u);
  EXPECT_EQ(dv::read_bounded_file(file, 4095), std::nullopt);
  std::filesystem::create_symlink(file, dir.path / "link");
  EXPECT_EQ(dv::read_bounded_file(dir.path / "link", 8192), std::nullopt);
  EXPECT_EQ(dv::read_bounded_file(dir.path / "link", 8192, dv::Links::follow)->size(), 4096u);
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero");
  // Following a link does not lift the regular-file rule. The device at its end never runs out of
  // bytes, so it must be refused by kind.
  EXPECT_EQ(dv::read_bounded_file(dir.path / "zero", 8192, dv::Links::follow), std::nullopt);
  try {
    (void)dv::read_bounded_file_or_throw(file, 100);
    ADD_FAILURE() << "a file past its cap is refused";
  } catch (const std::system_error& e) {
    // Comparing with std::errc matches the portable condition, so callers can tell an oversized
    // file from other failures.
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
  EXPECT_EQ(dv::read_bounded_file(dir.path, 8192), std::nullopt);
  EXPECT_EQ(dv::read_bounded_file(dir.path / "missing", 8192), std::nullopt);
}
