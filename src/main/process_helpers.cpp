/*
 * Locates Windows system tools and packs scripts for PowerShell's command line. One UTF-8 decoder
 * serves both: the folder lookup uses it to reject a malformed SystemRoot, the encoder to replace
 * malformed bytes and go on.
 */
#include "main/process_helpers.hpp"

#include "core/base64.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace dv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i], advancing i; none for a malformed, overlong or surrogate
// sequence (i then moves past the first byte only).
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0)
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  else
    return std::nullopt;
  // A sequence cut off by the end of the text fails here, before its missing bytes are read.
  if (i + extra > s.size()) return std::nullopt;
  for (int k = 0; k < extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra;
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!next_code_point(s, i)) return false;
  return true;
}

}  // namespace

std::string system32_dir() {
  const char* root = std::getenv("SystemRoot");
  if (root && valid_utf8(root)) return std::string(root) + "\\System32";
  return "C:\\Windows\\System32";
}

std::string powershell_path() {
  std::string path = system32_dir() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
  std::error_code ec;
  // A failed status query counts as absent and leads to the bare name instead of an exception.
  return std::filesystem::exists(std::filesystem::status(path, ec)) ? path : std::string("powershell.exe");
}

std::string encode_powershell_command(std::string_view script) {
  std::vector<char> utf16le;
  utf16le.reserve(script.size() * 2);
  auto put = [&](char32_t unit) {
    utf16le.push_back(static_cast<char>(unit & 0xFF));
    utf16le.push_back(static_cast<char>(unit >> 8));
  };
  for (std::size_t i = 0; i < script.size();) {
    const char32_t cp = next_code_point(script, i).value_or(kReplacement);
    if (cp >= 0x10000) {
      // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
      // bits give D83D, its low ten bits DE00.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return base64_encode(std::string_view(utf16le.data(), utf16le.size()));
}

}  // namespace dv
