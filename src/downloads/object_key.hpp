#pragma once
// Object keys of the download host and the URLs they become.
#include <cstddef>
#include <string>
#include <string_view>

namespace dv::downloads {

inline constexpr std::string_view kInvalidObjectKey = "Invalid OSS object key";
inline constexpr std::size_t kMaxUrlKeyBytes = 512;

// Whether a key may be sent: 1 to max_bytes bytes, no leading "/", none of "\\", ":", "?", "#" and
// NUL, and no empty, "." or ".." segment between the "/" separators.
bool valid_object_key(std::string_view key, std::size_t max_bytes);

// Throws CommandFailure(kInvalidObjectKey) for a key valid_object_key refuses.
void validate_object_key(std::string_view key, std::size_t max_bytes);

// "https://<host>/<key>" with every byte outside A-Z a-z 0-9 - . _ ~ / written as %XX; the key is
// validated first (at most 512 bytes).
std::string download_object_url(std::string_view host, std::string_view key);

}  // namespace dv::downloads
