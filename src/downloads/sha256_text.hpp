#pragma once
// A SHA-256 digest given as text, as the pages and the signed manifests give it.
#include <optional>
#include <string_view>

#include "core/sha256.hpp"

namespace dv::downloads {

// The digest written as 64 hexadecimal digits of either case, white space around it allowed.
std::optional<Sha256Digest> parse_sha256_text(std::string_view text);

// Throws CommandFailure "A valid SHA-256 is required" for a malformed digest text, then
// "SHA-256 mismatch" when the data's digest differs.
void verify_sha256(std::string_view data, std::string_view expected);

}  // namespace dv::downloads
