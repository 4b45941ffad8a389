/*
 * Locks between processes, in two forms: flock on an open file, and a bound socket name. Either
 * lasts as long as its descriptor, so closing that is what releases it, and the kernel does the
 * same when a process dies. LockedFile waits for its lock and then reads and changes the file
 * under it; the two try functions return null at once when another holder is there.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace dv::platform {
namespace {

[[noreturn]] void fail(int e, const std::string& what) { throw std::system_error(e, std::generic_category(), what); }

// Takes the lock on `fd`; false when `wait` is off and another holder has it. Closes `fd` and
// throws on other failures.
bool lock(int fd, bool wait, const std::string& what) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK && !wait) return false;
    fail(e, "lock " + what);
  }
  return true;
}

// Owns the descriptor of a lock file or a bound socket; for both, closing it ends the lock.
class FdLock final : public ProcessLock {
 public:
  explicit FdLock(int fd) : fd_(fd) {}
  ~FdLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::optional<LockedFile> LockedFile::open(const std::filesystem::path& file, bool create) {
  // O_APPEND puts each write at the current end of the file, O_CLOEXEC keeps programs started
  // later from holding the lock on, and O_NOFOLLOW refuses a symbolic link as the last part of the
  // path.
  const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
  if (fd < 0) {
    if (errno == ENOENT && !create) return std::nullopt;
    fail(errno, "open " + file.string());
  }
  // With waiting on, this returns true or throws, so the result needs no test.
  lock(fd, true, file.string());
  return LockedFile(fd, file);
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t LockedFile::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat " + path_.string());
  return static_cast<std::int64_t>(st.st_size);
}

std::string LockedFile::read_all() {
  std::string text;
  char buf[4096];
  // pread takes its own offset, so every call reads from the start and the descriptor's position
  // stays as it is.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "read " + path_.string());
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

void LockedFile::append(std::string_view bytes) {
  const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
  // A short write is a failure too; errno says nothing then, so EIO stands in. Bytes already
  // written stay in the file.
  if (n != static_cast<ssize_t>(bytes.size())) fail(n < 0 ? errno : EIO, "append " + path_.string());
}

void LockedFile::truncate() {
  // With O_APPEND the next append starts at offset 0 again, with no gap.
  if (::ftruncate(fd_, 0) != 0) fail(errno, "empty " + path_.string());
}

// The file stays on disk after release; its presence alone does not mean that the lock is held.
std::unique_ptr<ProcessLock> try_lock_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail(errno, "open " + file.string());
  if (!lock(fd, false, file.string())) return nullptr;
  return std::make_unique<FdLock>(fd);
}

std::unique_ptr<ProcessLock> try_lock_name(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(errno, "socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace: no
  // file appears, and the name is free again once the socket closes. Only as many bytes as fit
  // after that zero count.
  const size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The length is part of the name, so it covers just the bytes used: "abc" gives 2 + 1 + 3 = 6.
  // The full structure's size would add the trailing zeros to the name.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EADDRINUSE) return nullptr;
    fail(e, "bind " + name);
  }
  // The socket never listens or connects; holding the bound name is all it is for.
  return std::make_unique<FdLock>(fd);
}

}  // namespace dv::platform
