#pragma once
// Stream-socket calls that never wait, on plain descriptors: a server that answers most requests
// the moment it takes them needs neither an event loop's registration nor its buffers for those.
#include <cstddef>
#include <span>
#include <system_error>

namespace dv::platform {

struct SocketIo {
  std::size_t bytes = 0;
  bool would_block = false;  // nothing could be done now; wait for the socket
  bool ended = false;        // the peer closed its side (receive only)
  std::error_code error;     // any other failure: the connection is done for
};

// A connection waiting on the listener, non-blocking and closed on exec; -1 with would_block when
// none waits, -1 with error when the system refuses (out of descriptors or memory). A connection
// the peer aborted before it was taken is skipped.
int accept_waiting(int listener, SocketIo& result);
SocketIo receive_now(int socket, std::span<char> into);
// Never raises SIGPIPE.
SocketIo send_now(int socket, std::span<const char> bytes);
void close_socket(int socket);

}  // namespace dv::platform
