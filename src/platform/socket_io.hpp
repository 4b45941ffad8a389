#pragma once
// Stream-socket calls that never wait, on plain descriptors: a server that answers most requests
// the moment it takes them needs neither an event loop's registration nor its buffers for those.
#include <span>

#include "platform/io_result.hpp"

namespace dv::platform {

// A connection waiting on the listener, non-blocking and closed on exec; -1 with would_block when
// none waits, -1 with error when the system refuses (out of descriptors or memory). A connection
// the peer aborted before it was taken is skipped.
int accept_waiting(int listener, IoResult& result);
IoResult receive_now(int socket, std::span<char> into);
// Never raises SIGPIPE.
IoResult send_now(int socket, std::span<const char> bytes);
void close_socket(int socket);

}  // namespace dv::platform
