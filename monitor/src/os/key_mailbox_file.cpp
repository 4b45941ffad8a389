/*
 * Passes text lines between processes through one file. append_mailbox_line adds a line and
 * take_mailbox reads everything and empties the file, both under the same exclusive flock, so no
 * line can arrive between the read and the truncation and be lost.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "key_mailbox.hpp"

namespace dv::monitor {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// An open descriptor holding the exclusive lock until it is closed.
struct LockedFile {
  int fd;
  explicit LockedFile(int f) : fd(f) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here, with errno saved first.
        const int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "flock mailbox");
      }
    }
  }
  ~LockedFile() { ::close(fd); }
};

}  // namespace

void append_mailbox_line(const std::filesystem::path& mailbox, std::string_view line) {
  std::string text(line);
  // Each append ends in a newline, so the next one starts its own line; an empty line becomes a
  // bare newline.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  const int fd = ::open(mailbox.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fail("open " + mailbox.string());
  LockedFile f(fd);
  const ssize_t n = ::write(f.fd, text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size())) fail("append " + mailbox.string());
}

std::optional<std::string> take_mailbox(const std::filesystem::path& mailbox) {
  const int fd = ::open(mailbox.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file gives nullopt, an existing but empty one an empty string.
    if (errno == ENOENT) return std::nullopt;
    fail("open " + mailbox.string());
  }
  LockedFile f(fd);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read " + mailbox.string());
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  if (!text.empty() && ::ftruncate(f.fd, 0) != 0) fail("empty " + mailbox.string());
  return text;
}

}  // namespace dv::monitor
