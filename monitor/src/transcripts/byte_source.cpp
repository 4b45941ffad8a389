#include "transcripts/byte_source.hpp"

#include <zstd.h>

#include <vector>

namespace dv::monitor {
namespace {

class PlainFile final : public ByteSource {
 public:
  explicit PlainFile(std::FILE* f) : f_(f) {}
  ~PlainFile() override { std::fclose(f_); }
  size_t read(char* buf, size_t n) override { return std::fread(buf, 1, n, f_); }
  bool failed() const override { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_;
};

class ZstdFile final : public ByteSource {
 public:
  explicit ZstdFile(std::FILE* f) : f_(f), in_(ZSTD_DStreamInSize()), stream_(ZSTD_createDStream()) {
    if (!stream_) failed_ = true;
  }
  ~ZstdFile() override {
    ZSTD_freeDStream(stream_);
    std::fclose(f_);
  }
  size_t read(char* buf, size_t n) override {
    ZSTD_outBuffer out{buf, n, 0};
    while (out.pos == 0 && !failed_) {
      if (input_.pos == input_.size) {
        const size_t got = std::fread(in_.data(), 1, in_.size(), f_);
        if (got == 0) {
          // The end of the file must also be the end of a frame.
          if (std::ferror(f_) || (saw_input_ && !frame_done_)) failed_ = true;
          break;
        }
        saw_input_ = true;
        input_ = ZSTD_inBuffer{in_.data(), got, 0};
      }
      const size_t r = ZSTD_decompressStream(stream_, &out, &input_);
      if (ZSTD_isError(r)) failed_ = true;
      frame_done_ = r == 0;
    }
    return out.pos;
  }
  bool failed() const override { return failed_; }

 private:
  std::FILE* f_;
  std::vector<char> in_;
  ZSTD_DStream* stream_;
  ZSTD_inBuffer input_{nullptr, 0, 0};
  bool failed_ = false, frame_done_ = true, saw_input_ = false;
};

}  // namespace

bool is_zstd_path(const std::filesystem::path& p) { return p.extension() == ".zst"; }

std::unique_ptr<ByteSource> open_byte_source(const std::filesystem::path& path, std::int64_t offset) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return nullptr;
  if (!is_zstd_path(path)) {
    if (offset > 0 && ::fseeko(f, offset, SEEK_SET) != 0) {
      std::fclose(f);
      return nullptr;
    }
    return std::make_unique<PlainFile>(f);
  }
  auto z = std::make_unique<ZstdFile>(f);
  std::vector<char> skip(65536);
  for (std::int64_t left = offset; left > 0 && !z->failed();) {
    const size_t got =
        z->read(skip.data(), static_cast<size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(skip.size()))));
    if (got == 0) break;
    left -= static_cast<std::int64_t>(got);
  }
  return z;
}

}  // namespace dv::monitor
