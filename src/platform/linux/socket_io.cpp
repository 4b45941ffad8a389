#include "platform/socket_io.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dv::platform {

namespace {

SocketIo outcome(ssize_t n) {
  SocketIo r;
  if (n >= 0) {
    r.bytes = static_cast<std::size_t>(n);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    r.would_block = true;
  } else {
    r.error = std::error_code(errno, std::system_category());
  }
  return r;
}

}  // namespace

int accept_waiting(int listener, SocketIo& result) {
  result = {};
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ECONNABORTED || errno == EINTR) continue;
    result = outcome(-1);
    return -1;
  }
}

SocketIo receive_now(int socket, std::span<char> into) {
  ssize_t n;
  do n = ::recv(socket, into.data(), into.size(), 0);
  while (n < 0 && errno == EINTR);
  SocketIo r = outcome(n);
  r.ended = n == 0 && !into.empty();
  return r;
}

SocketIo send_now(int socket, std::span<const char> bytes) {
  ssize_t n;
  do n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return outcome(n);
}

void close_socket(int socket) { ::close(socket); }

}  // namespace dv::platform
