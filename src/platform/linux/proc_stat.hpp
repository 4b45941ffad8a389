#pragma once
// /proc/<pid>/stat of one process, read with one system call.
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace dv::platform {

struct ProcStat {
  std::string comm;  // the short name, between the parentheses
  char state = '?';
  unsigned long long start_ticks = 0;  // clock ticks after boot
  unsigned long flags = 0;             // the kernel's flags of the process
  bool alive() const { return state != 'Z' && state != 'X' && state != 'x'; }
  bool kernel_thread() const { return (flags & 0x00200000) != 0; }  // PF_KTHREAD
  std::optional<WallTime> start_time() const;
};

std::optional<ProcStat> read_proc_stat(int pid);
// The same from an open stat file (read from its start).
std::optional<ProcStat> read_proc_stat_file(int fd);

}  // namespace dv::platform
