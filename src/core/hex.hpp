#pragma once
// Hexadecimal text of bytes, as digests and keys are shown.
#include <cstdint>
#include <span>
#include <string>

namespace dv {

// Lower-case hexadecimal, two digits a byte, no separators.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c) noexcept;

}  // namespace dv
