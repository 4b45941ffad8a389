#pragma once
// The IoResult of a read, write or send call that never waits, read with the errno it left.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "platform/io_result.hpp"

namespace dv::platform {

IoResult io_outcome(ssize_t n);

// Makes the call, again while a signal interrupts it, and reads its outcome.
template <class Call>
IoResult io_now(Call call) {
  ssize_t n;
  do n = call();
  while (n < 0 && errno == EINTR);
  return io_outcome(n);
}

// As io_now for a read into `room` bytes: nothing read into room for something means the other end
// closed.
template <class Call>
IoResult read_io_now(Call call, std::size_t room) {
  IoResult r = io_now(call);
  r.ended = r.bytes == 0 && !r.would_block && !r.error && room > 0;
  return r;
}

}  // namespace dv::platform
