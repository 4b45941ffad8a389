/*
 * Checks, decodes, repairs and trims UTF-8 around one routine, step_at, which classifies the
 * sequence starting at a given byte. Callers advance by its length when it is well-formed. When it
 * is not, the checkers and the trimmer stop there, while the decoder and the repairer emit U+FFFD
 * and move on by a single byte.
 */
#include "core/utf8.hpp"

namespace dv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// In what step_at returns exactly one of length and bad is nonzero, so callers test length alone;
// cp counts only when length is set.
struct Step {
  std::size_t length = 0;   // bytes of the sequence; 0 with `bad` set when ill-formed
  std::size_t bad = 0;      // ill-formed: bytes of the maximal valid prefix (1 to 3)
  bool incomplete = false;  // ill-formed because the input ended inside the sequence
  char32_t cp = 0;
};

// The sequence at `i`, with the second byte's range narrowed as Unicode's table 3-7 has it, so
// overlong forms, surrogates and values past U+10FFFF are ill-formed at their second byte.
Step step_at(std::string_view s, std::size_t i) {
  // The caller must keep i below s.size(). The cast keeps bytes from 0x80 up from turning negative
  // where char is signed.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 0, false, b0};
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // C0 and C1 could only start overlong forms, so they fall to the last branch together with stray
  // continuation bytes and F5 to FF.
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2, cp = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    len = 3, cp = b0 & 0x0F, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    len = 4, cp = b0 & 0x07, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  else
    return {0, 1, false, 0};
  for (std::size_t k = 1; k < len; ++k) {
    // The k bytes before this point were good, so E2 82 at the end of the input gives bad = 2 and
    // incomplete.
    if (i + k >= s.size()) return {0, k, true, 0};
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {0, k, false, 0};
    lo = 0x80, hi = 0xBF;
    // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {len, 0, false, cp};
}

}  // namespace

Expected<void> check_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (step.length) {
      i += step.length;
      continue;
    }
    if (step.incomplete) return unexpected("incomplete utf-8 byte sequence from index " + std::to_string(i));
    return unexpected("invalid utf-8 sequence of " + std::to_string(step.bad) + " bytes from index " +
                      std::to_string(i));
  }
  return {};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step step = step_at(bytes, i);
    if (!step.length) return false;
    i += step.length;
  }
  return true;
}

// The caller must pass a valid code point, as the range is not checked here. U+FFFD takes the
// three-byte branch and gives EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    out.push_back(step.length ? step.cp : kReplacement);
    // One byte, not step.bad: E2 82 41 gives U+FFFD twice and then A, since 82 cannot start a
    // sequence either.
    i += step.length ? step.length : 1;
  }
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (step.length) {
      out.append(bytes.substr(i, step.length));
      i += step.length;
    } else {
      append_utf8(out, kReplacement);
      ++i;
    }
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  // Leading: walk forward sequence by sequence.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Step step = step_at(text, begin);
    if (!step.length || !is_unicode_space(step.cp)) break;
    begin += step.length;
  }
  // Trailing: find the start of each last sequence by skipping continuation bytes.
  std::size_t end = text.size();
  // The end stops at begin, so text made only of white space yields an empty view.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Step step = step_at(text, start);
    // The sequence must finish exactly at end; any other length means ill-formed bytes there, and
    // trimming stops before them.
    if (step.length != end - start || !is_unicode_space(step.cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace dv
