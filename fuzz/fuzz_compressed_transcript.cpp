// Decoding a compressed transcript that grows: whatever the bytes, a stream that stopped at the
// end of what was there and read on once the rest was appended gives the same verdict as one that
// read the whole file at once, and the same bytes (up to the error, for a broken file).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transcripts/byte_source.hpp"

namespace {

constexpr std::size_t kMostOut = 4u << 20;  // a bomb is not decoded to its end

struct MemoryFile {
  int fd = ::memfd_create("fuzz.jsonl.zst", MFD_CLOEXEC);
  ~MemoryFile() { ::close(fd); }
  void append(std::string_view bytes) const {
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

// Whether the bytes hold the magic number of a frame of zstd before 1.0 (0xFD2FB51E, 0xFD2FB522 to
// 0xFD2FB527): libzstd takes a frame start cut in two for such a frame by the later bytes alone, so
// the two readings may differ there (only in what a crafted file decodes to, never in the bounds).
bool has_legacy_magic(std::string_view bytes) {
  for (std::size_t at = bytes.find("\xB5\x2F\xFD"); at != std::string_view::npos;
       at = bytes.find("\xB5\x2F\xFD", at + 1))
    if (at > 0 && (bytes[at - 1] == '\x1E' || (bytes[at - 1] >= '\x22' && bytes[at - 1] <= '\x27'))) return true;
  return false;
}

void read_to_end(dv::monitor::ByteSource& src, std::string& out) {
  char buf[65536];
  while (out.size() < kMostOut)
    if (const std::size_t n = src.read(buf, sizeof buf); n > 0)
      out.append(buf, n);
    else
      return;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = bytes.size() * data[0] / 255;

  MemoryFile whole;
  whole.append(bytes);
  const auto once = dv::monitor::ZstdStream::open(whole.path());
  std::string expected;
  read_to_end(*once, expected);

  MemoryFile growing;
  growing.append(bytes.substr(0, split));
  const auto stream = dv::monitor::ZstdStream::open(growing.path());
  std::string got;
  read_to_end(*stream, got);
  growing.append(bytes.substr(split));
  read_to_end(*stream, got);

  if (has_legacy_magic(bytes)) return 0;
  const std::size_t n = std::min(expected.size(), got.size());
  const bool capped = expected.size() >= kMostOut || got.size() >= kMostOut;
  if (!capped && once->failed() != stream->failed()) std::abort();
  // What came out before an error (a bad block, a checksum that does not match) depends on how the
  // bytes arrived: then one is a start of the other.
  if (capped || once->failed()) {
    if (expected.compare(0, n, got, 0, n) != 0) std::abort();
  } else if (got != expected) {
    std::abort();
  }
  return 0;
}
