/*
 * Unpacks the embedded icon once, on first use, and hands out a view of that static copy.
 */
#include "main/window_icon.hpp"

#include "core/embedded.hpp"

namespace dv::embed::icons {
std::span<const Asset> assets();
}

namespace dv {

std::span<const std::uint8_t> window_icon_rgba() {
  static const std::string pixels = [] {
    const auto* asset = embed::find(embed::icons::assets(), "32x32.rgba");
    auto bytes = asset ? embed::decompress(*asset) : std::nullopt;
    // Any failure gives 4,096 zero bytes, a fully transparent icon of the right size.
    return bytes && bytes->size() == 32 * 32 * 4 ? *bytes : std::string(32 * 32 * 4, '\0');
  }();
  return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()};
}

}  // namespace dv
