/*
 * Takes a lock without waiting, either by flock on a file or by binding an abstract socket name,
 * and hands back an FdLock whose open descriptor is the lock. A null result means somebody else
 * holds it; other failures throw.
 */
#include "os/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace dv::monitor {
namespace {

class FdLock final : public ProcessLock {
 public:
  explicit FdLock(int fd) : fd_(fd) {}
  ~FdLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ProcessLock> try_lock_file(const std::filesystem::path& file) {
  // O_CLOEXEC keeps a program started later from inheriting the descriptor, which would hold the
  // lock beyond this owner's life.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return nullptr;
    throw std::system_error(e, std::generic_category(), "flock " + file.string());
  }
  return std::make_unique<FdLock>(fd);
}

std::unique_ptr<ProcessLock> try_lock_name(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // An abstract name is compared over its whole given length, so only the leading zero byte and
  // the name count, not the unused rest of sun_path.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EADDRINUSE) return nullptr;
    throw std::system_error(e, std::generic_category(), "bind " + name);
  }
  return std::make_unique<FdLock>(fd);
}

}  // namespace dv::monitor
