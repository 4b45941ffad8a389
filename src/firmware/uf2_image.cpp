/*
 * Walks the image block by block and stops at the first rule a block breaks, returning that rule's
 * text. Block 0 sets the family ID that the later blocks must repeat. Header and trailer fields
 * decide the result; payload bytes are not examined.
 */
#include "firmware/uf2_image.hpp"

namespace dv::firmware {
namespace {

constexpr std::uint32_t kMagicStart0 = 0x0A324655;
constexpr std::uint32_t kMagicStart1 = 0x9E5D5157;
constexpr std::uint32_t kMagicEnd = 0x0AB16F30;
constexpr std::uint32_t kMaxPayload = 476;

// Shifting bytes together makes the result independent of host byte order and alignment. The
// unsigned char cast keeps bytes from 0x80 up from sign-extending into higher bits. The caller
// guarantees four bytes at offset.
std::uint32_t le32(std::string_view block, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[offset + k])) << (8 * k);
  return v;
}

}  // namespace

Expected<void> check_uf2_image(std::string_view image) {
  if (image.empty() || image.size() % kUf2BlockSize != 0)
    return unexpected("Invalid UF2 data: size must be a non-zero multiple of 512 bytes");
  const std::size_t blocks = image.size() / kUf2BlockSize;
  std::uint32_t family = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::string_view block = image.substr(i * kUf2BlockSize, kUf2BlockSize);
    if (le32(block, 0) != kMagicStart0 || le32(block, 4) != kMagicStart1 || le32(block, 508) != kMagicEnd)
      return unexpected("Invalid UF2 block magic at block " + std::to_string(i));
    const std::uint32_t payload = le32(block, 16), number = le32(block, 20), count = le32(block, 24);
    // Comparing with the blocks present catches truncation: three blocks of a four-block image
    // give blocks = 3 but count = 4.
    if (count != blocks || number >= count || payload > kMaxPayload)
      return unexpected("Invalid UF2 block header at block " + std::to_string(i));
    const std::uint32_t block_family = le32(block, 28);
    if (block_family == 0) return unexpected(std::string("Invalid UF2 data: family ID is missing"));
    if (i == 0)
      family = block_family;
    else if (block_family != family)
      return unexpected(std::string("Invalid UF2 data: mixed device family IDs"));
  }
  return {};
}

}  // namespace dv::firmware
