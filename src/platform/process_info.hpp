#pragma once
#include <chrono>
#include <optional>

namespace dv::platform {

// When the process with this id started; nullopt when there is no such live process (an exited
// process that was not reaped yet counts as gone).
std::optional<std::chrono::system_clock::time_point> process_start_time(int pid);

}  // namespace dv::platform
