#pragma once
// Sequential reading of a transcript's bytes: a plain file from an offset, or a zstd-compressed
// one (".zst", as Codex stores older rollouts) decoded as a stream that can be read on later.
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

// A compressed file decoded from its start. The decoder keeps its state between reads and 0 only
// means "no more input yet": a file that grew (another frame appended) is decoded on from where it
// stopped, never from its start again.
class ZstdStream final : public ByteSource {
 public:
  // nullptr when the file cannot be opened.
  static std::unique_ptr<ZstdStream> open(const std::filesystem::path& path);
  ~ZstdStream() override;
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;

  size_t read(char* buf, size_t n) override;
  // A decoding error (for good), or input that ends inside a frame (until more of it comes).
  bool failed() const override;

 private:
  struct Decoder;
  explicit ZstdStream(std::unique_ptr<Decoder> d);
  std::unique_ptr<Decoder> d_;
};

// Opens `path` from its start, or a plain file positioned at `offset`; nullptr when it cannot be
// opened (a compressed file is read on through its ZstdStream, never positioned).
std::unique_ptr<ByteSource> open_byte_source(const std::filesystem::path& path, std::int64_t offset = 0);

}  // namespace dv::monitor
