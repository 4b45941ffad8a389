/*
 * Encodes and strictly decodes base64 through one alphabet: the encoder indexes it directly, the
 * decoder uses a reverse table built from it at compile time, so the two cannot disagree. Both
 * pack a group into 24 bits, first byte or character on top.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace dv {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // -1 marks a byte outside the alphabet, "=" included, which is how the decoder notices misplaced
  // padding.
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n bytes give n + 1 characters: the single byte 0x4D makes the group 0x4D0000, whose sextets
    // 19 and 16 write "TQ", then "==".
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // A non-empty text has at least four characters here, so size() - 2 stays in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t v = 0;
      if (k < data_chars) {
        v = kValues[static_cast<unsigned char>(text[i + k])];
        if (v < 0) return std::nullopt;  // also "=" anywhere but the final padding
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // For "TR==" n is 1 and the group 0x4D1000; its low 16 bits are not zero, so it is refused
    // where "TQ==" passes.
    const std::size_t n = data_chars - 1;  // bytes carried by this group
    // Bits below the last byte must be zero, or two texts would decode to the same bytes.
    if (n < 3 && (group & ((1u << (8 * (3 - n))) - 1)) != 0) return std::nullopt;
    for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  return out;
}

}  // namespace dv
