#include "core/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace dv {
namespace {

// 0 with the content in `out`, or the errno that says why not.
int read_into(const std::filesystem::path& file, std::uintmax_t max_bytes, Links links, std::string& out) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(file.c_str(), flags);
  if (fd < 0) return errno;
  int error = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = EINVAL;
  else if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    error = EFBIG;
  if (error == 0) {
    // Sized by what fstat saw, and read one byte past the cap at most, to tell a file that grew.
    out.clear();
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const std::uintmax_t left = max_bytes - std::min<std::uintmax_t>(max_bytes, out.size());
      const std::size_t want = left >= sizeof buf ? sizeof buf : static_cast<std::size_t>(left) + 1;
      const ssize_t n = ::read(fd, buf, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > max_bytes) {
        error = EFBIG;
        break;
      }
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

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
