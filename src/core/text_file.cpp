/*
 * Reads text files without their byte-order mark and gives the trimming and case folding used on
 * their values. Folding touches A to Z alone, so the other bytes of UTF-8 text come through
 * unchanged.
 */
#include "core/text_file.hpp"

namespace dv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  auto text = read_bounded_file(file, max_bytes, links);
  if (text && text->starts_with(kBom)) text->erase(0, kBom.size());
  return text;
}

std::string_view strip_bom(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

std::string_view trim(std::string_view t) {
  // Blanks and marks may alternate, so each pass drops one of either until neither leads: a blank,
  // a mark and another blank all go.
  for (;;) {
    if (!t.empty() && ascii_space(t.front()))
      t.remove_prefix(1);
    else if (t.starts_with(kBom))
      t.remove_prefix(kBom.size());
    else
      break;
  }
  for (;;) {
    if (!t.empty() && ascii_space(t.back()))
      t.remove_suffix(1);
    else if (t.ends_with(kBom))
      t.remove_suffix(kBom.size());
    else
      break;
  }
  return t;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string normalized_word(std::string_view text) { return ascii_lower(trim(text)); }

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are needed first, because the loop indexes b by a's size.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace dv
