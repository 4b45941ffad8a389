#include "transcripts/long_strings.hpp"

#include <cstring>

namespace dv::monitor {
namespace {

// End of the string whose content starts at `i` (index of its closing quote), or npos.
size_t string_end(std::string_view s, size_t i) {
  while (i < s.size()) {
    const char* p = static_cast<const char*>(std::memchr(s.data() + i, '"', s.size() - i));
    if (!p) return std::string_view::npos;
    size_t q = static_cast<size_t>(p - s.data());
    size_t backslashes = 0;
    while (q > i + backslashes && s[q - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q;
    i = q + 1;
  }
  return std::string_view::npos;
}

// The end of the longest run of whole characters and escapes (a surrogate pair of escapes as one)
// starting at `from` that ends at or before `at`.
size_t safe_cut(std::string_view s, size_t from, size_t at) {
  size_t k = from;
  while (k < at) {
    size_t step = 1;
    const auto c = static_cast<unsigned char>(s[k]);
    if (c == '\\') {
      step = 2;
      if (k + 1 < s.size() && s[k + 1] == 'u') {
        const bool high = k + 3 < s.size() && (s[k + 2] == 'd' || s[k + 2] == 'D') &&
                          std::strchr("89abAB", s[k + 3]) != nullptr && s[k + 3] != '\0';
        step = high ? 12 : 6;
      }
    } else if (c >= 0xC0) {
      step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    if (k + step > at) break;
    k += step;
  }
  return k;
}

}  // namespace

bool cut_long_strings(std::string_view s, std::string& out, std::size_t keep) {
  size_t copied = 0, i = 0;
  bool cut = false;
  while (i < s.size()) {
    const char* p = static_cast<const char*>(std::memchr(s.data() + i, '"', s.size() - i));
    if (!p) break;
    const size_t open = static_cast<size_t>(p - s.data());
    const size_t close = string_end(s, open + 1);
    if (close == std::string_view::npos) break;
    size_t next = close + 1;
    while (next < s.size() && (s[next] == ' ' || s[next] == '\t' || s[next] == '\r' || s[next] == '\n')) ++next;
    const bool is_key = next < s.size() && s[next] == ':';
    if (!is_key && close - (open + 1) > keep) {
      if (!cut) {
        out.clear();
        out.reserve(s.size() / 4);
        cut = true;
      }
      const size_t stop = safe_cut(s, open + 1, open + 1 + keep);
      out.append(s.substr(copied, stop - copied));
      copied = close;  // the closing quote and what follows are copied next
    }
    i = close + 1;
  }
  if (cut) out.append(s.substr(copied));
  return cut;
}

}  // namespace dv::monitor
