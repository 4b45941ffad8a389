#pragma once
// A cheap look at every running process: one read of each process's status line, no executable
// link unless asked for one. Readers that poll the system every second use this.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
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

// Scans the processes again and again at a small cost, for a reader that asks every second. A
// process's stat file is read when it is first seen (start time, state, whether it is a kernel
// thread). From then on only its name is read, through a descriptor kept open on its comm file (no
// path lookup): at every scan during its first kYoungScans scans, when a new program most often
// replaces itself by another (exec), and then at every kOldEvery-th scan, so that a program that
// execs long after its start (rare: a launcher replaces itself at once) is seen within that many
// scans. A kernel thread's name is not read again.
//
// Listing /proc costs a few microseconds per process; most scans need not list it. The kernel hands
// out process ids in rising order, and /proc/loadavg names the last one: when it moved by a few ids
// since the last scan, only those ids are looked up (a thread's id is not a process), and the
// processes already known are taken from the last scan. A pid that a new process took is seen as
// new, by that look-up or, in a listing, by its /proc folder (inode). /proc is listed whenever the
// ids wrapped or moved by more than the processes known, and every kListEvery-th scan (a listing
// costs as much as a few dozen scans that follow the ids).
// A process that ended is dropped when its name is next read (or at the next listing), and one that
// turned into a zombie after its first sighting is listed too: ask process_alive() of those a
// reader picks.
class ProcessScanner {
 public:
  static constexpr unsigned kYoungScans = 5;
  static constexpr unsigned kOldEvery = 16;
  static constexpr unsigned kListEvery = 30;

  ProcessScanner();
  ~ProcessScanner();
  ProcessScanner(const ProcessScanner&) = delete;
  ProcessScanner& operator=(const ProcessScanner&) = delete;

  // Throws std::system_error when the list cannot be read.
  std::vector<ProcessEntry> scan();

 private:
  struct Known {
    int comm_fd = -1;  // -1 for a kernel thread, and past the descriptors kept (read by its path)
    bool kernel = false;
    std::string name;  // as last read
    std::optional<WallTime> start_time;
    std::uint64_t folder = 0;  // the inode of its folder in /proc
    unsigned first = 0;        // the scan that first listed it
    unsigned seen = 0;         // the scan that last listed it
  };
  std::optional<long> last_pid() const;
  bool new_processes(long after, long upto, std::vector<int>& out) const;
  void see(int pid, std::uint64_t folder, unsigned scan, std::vector<ProcessEntry>& out);
  void see_new(int pid, int dir, std::uint64_t folder, unsigned scan, std::vector<ProcessEntry>& out);
  void forget(std::unordered_map<int, Known>::iterator it);

  std::unordered_map<int, Known> known_;
  std::size_t max_kept_;  // descriptors kept open at most (a share of the process's limit)
  std::size_t kept_ = 0;
  unsigned scans_ = 0;
  unsigned listed_ = 0;           // the scan that last listed /proc
  int loadavg_fd_ = -1;           // -1 when ids cannot be followed: /proc is then listed at every scan
  std::optional<long> last_pid_;  // /proc/loadavg's last id, read before the last scan
};

// Whether the process runs and is no zombie (one read of its stat file).
bool process_alive(int pid);

// The full path of the process's executable; nullopt when it is gone or may not be read.
std::optional<std::filesystem::path> process_executable(int pid);

}  // namespace dv::platform
