#pragma once
// The firmware images this process may write to a bootloader drive: those whose digest is listed,
// under an allow-listed name, by a firmware manifest whose signature this process verified itself.
// A page can hand the writer any bytes with their matching digest; only this list proves origin.
#include <string_view>

#include "core/sha256.hpp"

namespace dv::firmware {

// Records the digests of the allow-listed images a verified firmware manifest lists. Text that is
// not such a manifest records nothing.
void remember_verified_firmware(std::string_view manifest_text);

bool firmware_image_verified(const Sha256Digest& digest);

// Forgets every recorded digest (tests).
void forget_verified_firmware();

}  // namespace dv::firmware
