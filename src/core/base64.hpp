#pragma once
// Standard base64 (RFC 4648 alphabet with "=" padding), decoded strictly: the length is a multiple
// of four, padding appears only at the end, and the last character carries no stray bits, so every
// byte string has exactly one accepted text.
#include <optional>
#include <string>
#include <string_view>

namespace dv {

std::string base64_encode(std::string_view bytes);

// The bytes, or nullopt for any text that is not canonical standard base64.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace dv
