#pragma once
// The IoResult of a read, write or send call's return value, read with the errno it left.
#include <sys/types.h>

#include "platform/io_result.hpp"

namespace dv::platform {

IoResult io_outcome(ssize_t n);

}  // namespace dv::platform
