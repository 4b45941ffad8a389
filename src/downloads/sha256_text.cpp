/*
 * Turns digest text into bytes and compares data against it, so letter case and surrounding space
 * do not affect the comparison.
 */
#include "downloads/sha256_text.hpp"

#include <string>

#include "commands/command_failure.hpp"
#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace dv::downloads {

std::optional<Sha256Digest> parse_sha256_text(std::string_view text) {
  text = trim_unicode_space(text);
  // The exact length is settled first because the loop reads up to index 63.
  if (text.size() != 64) return std::nullopt;
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int hi = hex_digit_value(text[2 * i]), lo = hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: "4f" gives 4 * 16 + 15 = 79.
    digest[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return digest;
}

void verify_sha256(std::string_view data, std::string_view expected) {
  const auto digest = parse_sha256_text(expected);
  if (!digest) throw CommandFailure(std::string("A valid SHA-256 is required"));
  if (sha256(data) != *digest) throw CommandFailure(std::string("SHA-256 mismatch"));
}

}  // namespace dv::downloads
