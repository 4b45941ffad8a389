// Strict base64, strict UTF-8 and hexadecimal text: each byte string has one accepted text, and
// ill-formed UTF-8 is reported where it starts.
#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include "support/expected.hpp"

namespace dv {
namespace {

// The braced list is copied into a vector to give hex_lower a named, contiguous run of bytes, and
// an empty list gives empty text.
std::string bytes_hex(std::initializer_list<std::uint8_t> b) {
  const std::vector<std::uint8_t> v(b);
  return hex_lower(v);
}

TEST(Hex, IsLowerCaseTwoDigitsAByte) {
  EXPECT_EQ(bytes_hex({0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
  EXPECT_EQ(bytes_hex({0x0A}), "0a");
  EXPECT_EQ(bytes_hex({}), "");
}

TEST(Base64, RoundTripsAndRefusesAllButTheCanonicalText) {
  for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\x00\xff\x10"})
    EXPECT_EQ(base64_decode_strict(base64_encode(bytes)), bytes) << bytes;
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // Missing or surplus padding, white space and the URL-safe signs are refused. So are spare bits
  // that are not zero: in "Zh==" the h is 33, binary 100001, and one byte uses only its top two
  // bits, leaving 0001.
  for (const char* bad :
       {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm9v YmFy", "Zm9v\nYmFy", "Zm9-", "Zm9_"})
    EXPECT_FALSE(base64_decode_strict(bad)) << bad;
}

TEST(Utf8, TheFirstIllFormedSequenceIsNamedByIndexAndLength) {
  // An empty error means the bytes are well formed. The length counts the bytes that still formed
  // a valid start: F0 9F 98 before "A" gives 3 from index 1. When the text ends inside a sequence,
  // as after E4 B8, the message says incomplete and gives no length.
  const struct {
    std::string bytes;
    std::string error;
  } rows[] = {
      {"plain text, 中文, emoji \xF0\x9F\x98\x80", ""},
      {"\xEF\xBB\xBF"
       "bom",
       ""},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"a\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"},     // overlong at its second byte
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // a surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
      {"x\xF0\x9F\x98"
       "A",
       "invalid utf-8 sequence of 3 bytes from index 1"},
      {"xy\xE4\xB8", "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& row : rows) EXPECT_EQ(test::error_of(check_utf8(row.bytes)).value_or(""), row.error) << row.bytes;
}

// The ideographic space, no-break space and line separator go along with ASCII white space, but
// the space inside "abc d" stays.
TEST(Utf8, UnicodeSpaceIsTrimmedFromBothEnds) {
  EXPECT_EQ(trim_unicode_space("\u3000 \t abc d\u00A0\u2028\n"), "abc d");
  EXPECT_EQ(trim_unicode_space(" \n "), "");
  EXPECT_EQ(trim_unicode_space("中"), "中");
}

}  // namespace
}  // namespace dv
