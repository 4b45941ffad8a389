#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace dv {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(what);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::filesystem::perms kReadableByAll =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
    std::filesystem::perms::others_read;

// Writes the bytes into `tmp`. A fresh one is a new file: one left by a replace that stopped midway
// may be open in a reader, so it is unlinked, never written into.
void write_temporary(const std::string& tmp, std::string_view bytes, std::filesystem::perms mode, bool sync,
                     bool fresh) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_EXCL : O_TRUNC);
  Fd f{::open(tmp.c_str(), flags, static_cast<mode_t>(mode))};
  if (fresh && f.fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
    f.fd = ::open(tmp.c_str(), flags, static_cast<mode_t>(mode));
  if (f.fd < 0) fail("open " + tmp);
  write_all(f.fd, bytes, "write " + tmp);
  if (::fchmod(f.fd, static_cast<mode_t>(mode)) != 0) fail("chmod " + tmp);
  if (sync && ::fsync(f.fd) != 0) fail("fsync " + tmp);
}

void rename_into_place(const std::string& tmp, const std::filesystem::path& target) {
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throw std::system_error(e, std::generic_category(), "rename " + tmp);
  }
}

}  // namespace

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::filesystem::perms mode) {
  const std::string tmp = target.string() + ".tmp";
  write_temporary(tmp, bytes, mode, true, false);
  rename_into_place(tmp, target);
}

void write_file_replace(const std::filesystem::path& target, std::string_view bytes) {
  const std::string tmp = target.string() + ".tmp";
  write_temporary(tmp, bytes, kReadableByAll, false, true);
  // Swapped with the earlier file, which is then unlinked, rather than renamed over it: ext4 writes
  // out at once a file renamed over another, while one that is replaced again a second later need
  // never reach the disk. Readers see the old file or the new one, as with a rename.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(tmp.c_str());
    return;
  }
  rename_into_place(tmp, target);  // the first write, or a file system without the swap
}

void append_line(const std::filesystem::path& file, std::string_view line) {
  std::string buf(line);
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  // A link planted in the file's place must not send the line elsewhere.
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) fail("open " + file.string());
  const ssize_t n = ::write(f.fd, buf.data(), buf.size());
  if (n < 0 || static_cast<size_t>(n) != buf.size()) fail("append " + file.string());
}

void write_file_in_place(const std::filesystem::path& file, std::string_view bytes) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) fail("open " + file.string());
  write_all(f.fd, bytes, "write " + file.string());
}

std::string log_line(std::int64_t epoch_seconds, std::string_view message) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a chain of operator+.
  std::string line = "[";
  line += std::to_string(epoch_seconds);
  line += "] ";
  line += message;
  return line;
}

std::string read_file(const std::filesystem::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) fail("open " + file.string());
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("read " + file.string());
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t max_bytes) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::nullopt;
  std::string out;
  char buf[65536];
  while (out.size() <= max_bytes) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
  return std::nullopt;  // grew past the limit while being read
}

}  // namespace dv
