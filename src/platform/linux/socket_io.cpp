/*
 * Thin socket calls that do not wait on accepted sockets, since accept_waiting makes those
 * non-blocking; outcomes are reported as an IoResult.
 */
#include "platform/socket_io.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/io_outcome.hpp"

namespace dv::platform {

int accept_waiting(int listener, IoResult& result) {
  result = {};
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // A connection that was dropped while queued is skipped and the next one is tried.
    if (errno == ECONNABORTED || errno == EINTR) continue;
    result = io_outcome(-1);
    return -1;
  }
}

IoResult receive_now(int socket, std::span<char> into) {
  return read_io_now([&] { return ::recv(socket, into.data(), into.size(), 0); }, into.size());
}

IoResult send_now(int socket, std::span<const char> bytes) {
  // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE, which by default ends the
  // process.
  return io_now([&] { return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
}

void close_socket(int socket) { ::close(socket); }

}  // namespace dv::platform
