/*
 * Keys are checked segment by segment and then percent-encoded byte by byte; building a URL
 * repeats the check itself, so callers may apply a tighter length limit first.
 */
#include "downloads/object_key.hpp"

#include "commands/command_failure.hpp"

namespace dv::downloads {

bool valid_object_key(std::string_view key, std::size_t max_bytes) {
  if (key.empty() || key.size() > max_bytes || key.front() == '/') return false;
  // The explicit length of 5 keeps the NUL in the set; without it the literal would end there.
  if (key.find_first_of(std::string_view("\\:?#\0", 5)) != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = key.find('/', start);
    const std::string_view segment =
        key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // This also refuses "a//b" and "a/", whose middle or last segment is empty.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void validate_object_key(std::string_view key, std::size_t max_bytes) {
  if (!valid_object_key(key, max_bytes)) throw CommandFailure(std::string(kInvalidObjectKey));
}

std::string download_object_url(std::string_view host, std::string_view key) {
  validate_object_key(key, kMaxUrlKeyBytes);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "https://";
  url += host;
  url += '/';
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      url += c;
    } else {
      // Each half of the byte picks one hex digit: a space, 0x20, becomes "%20".
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 0xF];
    }
  }
  return url;
}

}  // namespace dv::downloads
