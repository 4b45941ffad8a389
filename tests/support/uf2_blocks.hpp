#pragma once
// UF2 images built block by block for tests, with any field of any block set to a wrong value.
#include <cstdint>
#include <string>

namespace dv::test {

struct Uf2Block {
  std::uint32_t magic0 = 0x0A324655, magic1 = 0x9E5D5157, magic_end = 0x0AB16F30;
  std::uint32_t flags = 0x2000, target = 0, payload = 256, number = 0, count = 0, family = 0xADA52840;
};

inline void put_le32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

inline std::string uf2_block(const Uf2Block& b, char fill = '\x5A') {
  std::string out(512, fill);
  put_le32(out, 0, b.magic0);
  put_le32(out, 4, b.magic1);
  put_le32(out, 8, b.flags);
  put_le32(out, 12, b.target);
  put_le32(out, 16, b.payload);
  put_le32(out, 20, b.number);
  put_le32(out, 24, b.count);
  put_le32(out, 28, b.family);
  put_le32(out, 508, b.magic_end);
  return out;
}

// A sound image of n blocks whose payload bytes carry `fill` (images of different fills differ).
inline std::string uf2_image(std::size_t n, char fill = '\x5A') {
  std::string image;
  for (std::size_t i = 0; i < n; ++i) {
    Uf2Block b;
    b.number = static_cast<std::uint32_t>(i);
    b.count = static_cast<std::uint32_t>(n);
    b.target = static_cast<std::uint32_t>(0x26000 + 256 * i);
    image += uf2_block(b, fill);
  }
  return image;
}

}  // namespace dv::test
