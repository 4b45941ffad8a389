#pragma once
// What a read or a write that never waits did on a socket or a port.
#include <cstddef>
#include <system_error>

namespace dv::platform {

struct IoResult {
  std::size_t bytes = 0;
  bool would_block = false;  // nothing could be done now; wait for the descriptor
  bool ended = false;        // the other end closed (reads only)
  std::error_code error;     // any other failure: the connection is done for
};

}  // namespace dv::platform
