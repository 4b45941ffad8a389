#pragma once
// The UF2 container: 512-byte blocks, each with its magic numbers, its place in the image and the
// device family it is meant for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::client_update {

inline constexpr std::size_t kUf2BlockSize = 512;

// None when every block is sound; otherwise the text of the first fault found.
std::optional<std::string> uf2_image_fault(std::string_view image);

}  // namespace dv::client_update
