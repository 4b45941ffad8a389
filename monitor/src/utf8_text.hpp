#pragma once
// UTF-8 helpers for texts read from agents' files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::monitor {

// Decodes UTF-8; every ill-formed sequence becomes U+FFFD (as a tolerant decoder does).
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t cp);
// The bytes with every ill-formed sequence replaced by U+FFFD; `bytes` itself when well-formed.
std::string repair_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// White space as the Unicode set has it (ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t cp);

}  // namespace dv::monitor
