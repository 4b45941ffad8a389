/*
 * Reads regular files under a byte cap. Each read opens the file through RegularFile, which checks
 * the descriptor it has just opened, then loops in read_from. The size seen at opening refuses or
 * positions the read early, but the count of bytes really read decides, since the file may grow
 * meanwhile. Failures travel as errno values until the public functions turn them into nullopt or
 * an exception.
 */
#include "core/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace dv {
namespace {

// Appends what `fd` holds from `offset` on to `out`, one byte past `max_bytes` at most (to tell a
// file that grew); 0 or the errno of a failed read.
int read_from(int fd, off_t offset, std::uintmax_t max_bytes, std::string& out) {
  char buf[65536];
  for (std::uintmax_t got = 0;;) {
    const std::uintmax_t left = max_bytes - std::min(max_bytes, got);
    // With a cap of 10 the first read asks for 11 bytes; once 10 have come, the next asks for 1,
    // which tells the end from growth. Adding one only when left is below the buffer size keeps it
    // from overflowing at the largest cap.
    const std::size_t want = left >= sizeof buf ? sizeof buf : static_cast<std::size_t>(left) + 1;
    const ssize_t n = ::pread(fd, buf, want, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
    got += static_cast<std::uintmax_t>(n);
    if (got > max_bytes) return 0;
  }
}

// 0 with the content in `out`, or the errno that says why not.
int read_into(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links, std::string& out) {
  const auto opened = RegularFile::open(file, links);
  // errno must be read before any other call can change it.
  if (!opened) return errno;
  if (opened->size() > max_bytes) return EFBIG;
  // Sized by what fstat saw.
  out.clear();
  out.reserve(static_cast<std::size_t>(opened->size()));
  if (const int error = read_from(opened->fd(), 0, max_bytes, out); error != 0) return error;
  return out.size() > max_bytes ? EFBIG : 0;
}

}  // namespace

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& file, Links links) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. O_NOFOLLOW concerns only the last
  // path component; links in parent folders are still followed.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(file.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  int error = 0;
  // Asking the descriptor rather than the path means the file checked is the file read, even if
  // the name is replaced in between.
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = EINVAL;
  if (error == 0) return RegularFile(fd, static_cast<std::uintmax_t>(st.st_size));
  ::close(fd);
  // Set after close, which may change errno itself.
  errno = error;
  return std::nullopt;
}

// The source is left with -1, so only one of the two objects closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  std::string out;
  if (read_into(file, max_bytes, links, out) != 0) return std::nullopt;
  return out;
}

std::optional<FileTail> read_bounded_tail(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  const auto opened = RegularFile::open(file, links);
  if (!opened) return std::nullopt;
  FileTail tail;
  const auto size = opened->size();
  tail.cut = size > max_bytes;
  // 100 bytes under a cap of 30 are read from offset 70.
  const auto from = static_cast<off_t>(tail.cut ? size - max_bytes : 0);
  tail.bytes.reserve(static_cast<std::size_t>(std::min(size, max_bytes)));
  if (read_from(opened->fd(), from, max_bytes, tail.bytes) != 0) return std::nullopt;
  // Grown since fstat: the bytes past what it saw are the next read's.
  if (tail.bytes.size() > max_bytes) tail.bytes.resize(static_cast<std::size_t>(max_bytes));
  return tail;
}

std::string read_bounded_file_or_throw(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  std::string out;
  if (const int error = read_into(file, max_bytes, links, out); error != 0)
    throw std::system_error(error, std::generic_category(), "read " + file.string());
  return out;
}

}  // namespace dv
