/*
 * Checks lookup and unpacking of embedded assets against data compressed on the spot with Brotli.
 * An asset only points at the packed bytes, so the packed string must outlive it.
 */
#include "core/embedded.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace {

std::string pack(const std::string& s) {
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  // n goes in as the room available and comes back as the bytes written, which is why the buffer
  // is cut to n afterwards.
  size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

TEST(Embedded, FindsByExactPathAndRoundTrips) {
  const std::string text = "<!doctype html>\n<p>你好</p>";
  const auto packed = pack(text);
  const dv::embed::Asset assets[] = {
      {"index.html", "text/html", {reinterpret_cast<const unsigned char*>(packed.data()), packed.size()}, text.size()},
  };
  ASSERT_NE(dv::embed::find(assets, "index.html"), nullptr);
  EXPECT_EQ(dv::embed::find(assets, "/index.html"), nullptr);
  EXPECT_EQ(dv::embed::find(assets, "INDEX.HTML"), nullptr);
  EXPECT_EQ(dv::embed::decompress(assets[0]), text);
}

// "abc" unpacks to 3 bytes but the asset records 4, so the result is empty rather than a short
// text.
TEST(Embedded, RejectsBytesThatDoNotMatchTheRecordedSize) {
  const auto packed = pack("abc");
  const dv::embed::Asset wrong{
      "a", "text/plain", {reinterpret_cast<const unsigned char*>(packed.data()), packed.size()}, 4};
  EXPECT_FALSE(dv::embed::decompress(wrong).has_value());
}

}  // namespace
