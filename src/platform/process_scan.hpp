#pragma once
// A cheap look at every running process: one read of each process's status line, no executable
// link unless asked for one. Readers that poll the system every second use this.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"

namespace dv::platform {

// The kernel keeps this many bytes of an executable's file name as the process's short name.
inline constexpr std::size_t kShortNameLength = 15;

struct ProcessEntry {
  int pid = 0;
  std::string short_name;              // the executable's file name, cut to kShortNameLength bytes
  std::optional<WallTime> start_time;  // none when it cannot be read
};

// Every live process (zombies left out). Throws std::system_error when the list cannot be read.
std::vector<ProcessEntry> scan_processes();

// The full path of the process's executable; nullopt when it is gone or may not be read.
std::optional<std::filesystem::path> process_executable(int pid);

}  // namespace dv::platform
