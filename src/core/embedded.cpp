/*
 * Finds assets by a linear scan and unpacks each in one call, into a buffer of its recorded size.
 */
#include "core/embedded.hpp"

#include <brotli/decode.h>

namespace dv::embed {

const Asset* find(std::span<const Asset> assets, std::string_view path) {
  for (const auto& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  const auto rc =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  // size went in as the buffer's room and comes back as the bytes written, so a shorter result is
  // refused too.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

}  // namespace dv::embed
