/*
 * Waits for several descriptors at once and returns the index of the first one in the caller's
 * order that has an event, or nullopt on a timeout or a failed poll.
 */
#include "platform/readable_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace dv::platform {

std::optional<std::size_t> wait_readable(std::span<const int> fds, Millis timeout) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});  // poll leaves out those below 0
  // A negative timeout becomes 0, as poll would wait forever on it; the upper bound of 86,400,000
  // ms fits an int.
  const auto ms = std::clamp<Millis::rep>(timeout.count(), 0, 24 * 3600 * 1000);
  if (::poll(polled.data(), polled.size(), static_cast<int>(ms)) <= 0) return std::nullopt;
  // A hang-up or error counts as well, so the caller's next read finds out about it.
  for (std::size_t i = 0; i < polled.size(); ++i)
    if (polled[i].revents != 0) return i;
  return std::nullopt;
}

}  // namespace dv::platform
