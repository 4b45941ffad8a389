#pragma once
// Sleeping until one of a few descriptors has something to read, or a time is up.
#include <cstddef>
#include <optional>
#include <span>

#include "core/clock.hpp"

namespace dv::platform {

// The index of the first descriptor that is readable or hung up; nullopt when the time ran out or a
// signal ended the wait. Descriptors below 0 are left out.
std::optional<std::size_t> wait_readable(std::span<const int> fds, Millis timeout);

}  // namespace dv::platform
