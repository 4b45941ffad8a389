// The UF2 image check on any bytes: a fault text or success, never a crash; an image it accepts holds
// whole 512-byte blocks with both magic numbers and the end magic, numbered below their count,
// that count the number of blocks, and one non-zero device family.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "firmware/uf2_image.hpp"

using namespace dv::firmware;

namespace {

std::uint32_t le32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  if (!check_uf2_image(image)) return 0;
  if (size == 0 || size % kUf2BlockSize != 0) std::abort();
  const std::size_t blocks = size / kUf2BlockSize;
  const std::uint32_t family = le32(image, 28);
  if (family == 0) std::abort();
  for (std::size_t i = 0; i < blocks; ++i) {
    const auto block = image.substr(i * kUf2BlockSize, kUf2BlockSize);
    if (le32(block, 0) != 0x0A324655 || le32(block, 4) != 0x9E5D5157 || le32(block, 508) != 0x0AB16F30) std::abort();
    if (le32(block, 24) != blocks || le32(block, 20) >= blocks || le32(block, 16) > 476) std::abort();
    if (le32(block, 28) != family) std::abort();
  }
  return 0;
}
