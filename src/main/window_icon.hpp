#pragma once
// The default window icon's pixels: 32 × 32 RGBA (4,096 bytes), embedded from icons/32x32.rgba.
#include <cstdint>
#include <span>

namespace dv {
std::span<const std::uint8_t> window_icon_rgba();
}
