#pragma once
// Ed25519 (RFC 8032, pure, not pre-hashed) signature checks.
#include <string_view>

namespace dv {

// True when `signature` is a valid signature of `message` under `public_key`. A key that is not 32
// bytes or a signature that is not 64 bytes never verifies.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace dv
