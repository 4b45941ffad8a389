/*
 * Has the kernel hold a TCP connection back from accept until data arrives; false means the option
 * was refused.
 */
#include "platform/listen_socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace dv::platform {

bool accept_after_first_bytes(int listener, std::chrono::seconds longest) {
  const int seconds = static_cast<int>(longest.count());
  return ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) == 0;
}

}  // namespace dv::platform
