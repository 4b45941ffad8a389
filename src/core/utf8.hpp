#pragma once
// UTF-8 for text that arrives from outside: strict checks for downloads (the first ill-formed
// sequence is reported, never repaired) and lossy decoding for agents' files and child processes'
// output.
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dv {

// Whether the bytes are well-formed UTF-8 (no byte-order mark is special). When not, the decoder's
// text, which names where the valid text ends and the length of the bad sequence:
//   "invalid utf-8 sequence of <n> bytes from index <i>"
//   "incomplete utf-8 byte sequence from index <i>"   (the bytes end inside a sequence)
Expected<void> check_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8; each byte that does not start a well-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t cp);
// The bytes with each such byte replaced by U+FFFD; `bytes` itself when well-formed.
std::string repair_utf8(std::string_view bytes);

// White space as Unicode has it (ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t cp);
// Such white space trimmed from both ends of well-formed UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace dv
