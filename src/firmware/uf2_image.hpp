#pragma once
// The UF2 container: 512-byte blocks, each with its magic numbers, its place in the image and the
// device family it is meant for.
#include <cstdint>
#include <string_view>

#include "core/expected.hpp"

namespace dv::firmware {

inline constexpr std::size_t kUf2BlockSize = 512;

// Whether every block is sound; the text of the first fault found when one is not.
Expected<void> check_uf2_image(std::string_view image);

}  // namespace dv::firmware
