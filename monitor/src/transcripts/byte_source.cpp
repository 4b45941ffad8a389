/*
 * Delivers a transcript's bytes in order behind one interface, whether the file is plain or
 * zstd-compressed. open_byte_source picks the reader by extension; the caller then reads until 0
 * and asks failed() whether that was the end or an error. Each reader owns its file handle and
 * closes it on destruction.
 */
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

}  // namespace

struct ZstdStream::Decoder {
  std::FILE* f = nullptr;
  // input points into this buffer, so it may be refilled only once input is used up.
  std::vector<char> in = std::vector<char>(ZSTD_DStreamInSize());
  ZSTD_DStream* stream = ZSTD_createDStream();
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool error = false;
  bool frame_done = true, saw_input = false, at_end = false;
  // The last call filled the whole output: the decoder may hold more without needing input.
  bool may_hold_output = false;

  ~Decoder() {
    ZSTD_freeDStream(stream);
    if (f) std::fclose(f);
  }
};

ZstdStream::ZstdStream(std::unique_ptr<Decoder> d) : d_(std::move(d)) {}
// Defined here, where Decoder is complete, as unique_ptr needs to delete it.
ZstdStream::~ZstdStream() = default;

std::unique_ptr<ZstdStream> ZstdStream::open(const std::filesystem::path& path) {
  auto d = std::make_unique<Decoder>();
  d->f = std::fopen(path.c_str(), "rbe");
  if (!d->f) return nullptr;
  // A decoder that could not be created still yields a stream, but one whose read gives 0 and
  // whose failed() is true; nullptr is kept for a file that cannot be opened.
  if (!d->stream) d->error = true;
  return std::unique_ptr<ZstdStream>(new ZstdStream(std::move(d)));
}

size_t ZstdStream::read(char* buf, size_t n) {
  Decoder& d = *d_;
  ZSTD_outBuffer out{buf, n, 0};
  while (out.pos < out.size && !d.error) {
    // Fetches more input only when the last chunk is used up and the decoder has nothing left to
    // hand out; otherwise output held back by a full buffer would wait for bytes that may not
    // come.
    if (d.input.pos == d.input.size && !d.may_hold_output) {
      const size_t got = std::fread(d.in.data(), 1, d.in.size(), d.f);
      if (got == 0) {
        if (std::ferror(d.f)) d.error = true;
        // Cleared, so that bytes appended later are read.
        std::clearerr(d.f);
        d.at_end = true;
        break;
      }
      d.saw_input = true;
      d.at_end = false;
      d.input = ZSTD_inBuffer{d.in.data(), got, 0};
    }
    const size_t before = out.pos;
    const size_t r = ZSTD_decompressStream(d.stream, &out, &d.input);
    if (ZSTD_isError(r)) d.error = true;
    // A result of 0 means that a frame was fully decoded and flushed; other non-error results mean
    // there is more to come.
    d.frame_done = r == 0;
    d.may_hold_output = out.pos == out.size && out.pos > before;
  }
  return out.pos;
}

bool ZstdStream::failed() const { return d_->error || (d_->at_end && d_->saw_input && !d_->frame_done); }

bool is_zstd_path(const std::filesystem::path& p) { return p.extension() == ".zst"; }

std::unique_ptr<ByteSource> open_byte_source(const std::filesystem::path& path, std::int64_t offset) {
  if (is_zstd_path(path)) return offset == 0 ? ZstdStream::open(path) : nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return nullptr;
  if (offset > 0 && ::fseeko(f, offset, SEEK_SET) != 0) {
    // No PlainFile owns the handle yet, so it has to be closed here.
    std::fclose(f);
    return nullptr;
  }
  return std::make_unique<PlainFile>(f);
}

}  // namespace dv::monitor
