#pragma once
// The system's processes as the monitor's lifecycle needs them, as one replaceable set so that
// start, stop and supervision run against a fake process table in tests.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"

namespace dv::platform {

struct ProcessInfo {
  int pid = 0;
  std::string name;                    // enumerated: the executable's name; just started: the role name
  std::optional<WallTime> start_time;  // none when it cannot be read
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Every live process of the system except the caller; zombies do not count as alive. A failing
  // enumeration throws, it never answers an empty list.
  virtual std::vector<ProcessInfo> processes() = 0;
  // The calling process, with its start time when readable.
  virtual ProcessInfo self() = 0;
  // Starts `executable <args...>` detached (own session, no terminal, stderr appended to err_log)
  // and reads its start time; nullopt when nothing was started.
  virtual std::optional<ProcessInfo> start(const std::filesystem::path& executable,
                                           const std::vector<std::string>& args,
                                           const std::filesystem::path& err_log) = 0;
  // Kills the process at once, but only while its id still belongs to the recorded start time; a
  // process already gone is no error. Other failures throw.
  virtual void stop(const ProcessInfo& process) = 0;
  // Collects the exit status of children this set started, so that none lingers as a zombie.
  virtual void reap() = 0;
};

// The real processes of this machine.
ProcessTable& system_process_table();

// When the process with this id started; nullopt when there is no such live process (an exited
// process that was not reaped yet counts as gone).
std::optional<WallTime> process_start_time(int pid);

}  // namespace dv::platform
