#pragma once
// Sequential reading of a transcript's bytes: a plain file from an offset, or a zstd-compressed
// one (".zst", as Codex stores older rollouts) decoded from its start.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace dv::monitor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes; 0 at the end. `failed()` tells an error from the end.
  virtual size_t read(char* buf, size_t n) = 0;
  virtual bool failed() const = 0;
};

bool is_zstd_path(const std::filesystem::path& p);

// Opens `path` positioned at `offset` (of the plain or decoded bytes); nullptr when it cannot be opened.
std::unique_ptr<ByteSource> open_byte_source(const std::filesystem::path& path, std::int64_t offset);

}  // namespace dv::monitor
