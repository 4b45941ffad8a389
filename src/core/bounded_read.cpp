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

// 0 with the content in `out`, or the errno that says why not.
int read_into(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links, std::string& out) {
  const auto opened = RegularFile::open(file, links);
  if (!opened) return errno;
  if (opened->size() > max_bytes) return EFBIG;
  // Sized by what fstat saw, and read one byte past the cap at most, to tell a file that grew.
  out.clear();
  out.reserve(static_cast<std::size_t>(opened->size()));
  char buf[65536];
  for (;;) {
    const std::uintmax_t left = max_bytes - std::min<std::uintmax_t>(max_bytes, out.size());
    const std::size_t want = left >= sizeof buf ? sizeof buf : static_cast<std::size_t>(left) + 1;
    const ssize_t n = ::read(opened->fd(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return EFBIG;
  }
}

}  // namespace

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& file, Links links) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(file.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = EINVAL;
  if (error == 0) return RegularFile(fd, static_cast<std::uintmax_t>(st.st_size));
  ::close(fd);
  errno = error;
  return std::nullopt;
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  std::string out;
  if (read_into(file, max_bytes, links, out) != 0) return std::nullopt;
  return out;
}

std::string read_bounded_file_or_throw(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links) {
  std::string out;
  if (const int error = read_into(file, max_bytes, links, out); error != 0)
    throw std::system_error(error, std::generic_category(), "read " + file.string());
  return out;
}

}  // namespace dv
