#pragma once
// Files linked into the program at build time, Brotli-compressed (see tools/embed).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dv::embed {

struct Asset {
  std::string_view path;  // relative, '/'-separated, e.g. "assets/index-abc.js"
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t size;  // bytes once decompressed
};

// Finds an asset by its exact relative path.
const Asset* find(std::span<const Asset> assets, std::string_view path);

// The asset's original bytes; nullopt when the stored bytes do not decompress to the recorded size.
std::optional<std::string> decompress(const Asset& asset);

}  // namespace dv::embed
