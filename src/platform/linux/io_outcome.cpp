/*
 * Sorts a call's return value into bytes, would-block or error; errno must still be that call's
 * when n is negative.
 */
#include "platform/linux/io_outcome.hpp"

#include <errno.h>

namespace dv::platform {

IoResult io_outcome(ssize_t n) {
  IoResult r;
  if (n >= 0) {
    r.bytes = static_cast<std::size_t>(n);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    r.would_block = true;
  } else {
    r.error = std::error_code(errno, std::system_category());
  }
  return r;
}

}  // namespace dv::platform
