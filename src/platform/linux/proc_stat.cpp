/*
 * Reads a process's stat file from /proc in a single pread and picks out the name, state, flags
 * and start ticks by position. read_proc_stat opens and closes the file itself, while
 * read_proc_stat_file leaves the descriptor to its caller. Only start_time needs the boot time,
 * which is read on its first call and then kept.
 */
#include "platform/linux/proc_stat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dv::platform {
namespace {

// The boot time (seconds since the epoch) from /proc/stat; start times are counted from it.
std::optional<long long> boot_time() {
  // Initialised once, even with several threads calling; a failed read is kept as nullopt too.
  static const std::optional<long long> value = []() -> std::optional<long long> {
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // The newline ties the match to the start of a line, and the 7 below skips it together with
    // "btime ".
    const auto at = text.find("\nbtime ");
    if (at == std::string::npos) return std::nullopt;
    return std::atoll(text.c_str() + at + 7);
  }();
  return value;
}

}  // namespace

std::optional<WallTime> ProcStat::start_time() const {
  const auto boot = boot_time();
  static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || ticks_per_second <= 0) return std::nullopt;
  // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per second give
  // 2,500,000,000 ns.
  const auto since_boot =
      std::chrono::nanoseconds(static_cast<long long>(start_ticks) * 1'000'000'000LL / ticks_per_second);
  return std::chrono::system_clock::from_time_t(*boot) + std::chrono::duration_cast<WallTime::duration>(since_boot);
}

std::optional<ProcStat> read_proc_stat(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto stat = read_proc_stat_file(fd);
  ::close(fd);
  return stat;
}

// "pid (comm) state ppid ... starttime(22) ..."; comm may hold blanks and ')'.
std::optional<ProcStat> read_proc_stat_file(int fd) {
  char buf[1024];
  // Reading at offset 0 leaves the file position alone, so a kept descriptor can be read again.
  // One byte stays free for the terminator.
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  const char* open = std::strchr(buf, '(');
  // Searching from the end copes with "12 (a) b) S 1": the name is "a) b".
  const char* close = std::strrchr(buf, ')');
  if (!open || !close || close < open) return std::nullopt;
  ProcStat s;
  s.comm.assign(open + 1, static_cast<size_t>(close - open - 1));
  const char* p = close + 1;
  while (*p == ' ') ++p;
  if (!*p) return std::nullopt;
  s.state = *p;
  // Fields after the state: 4 (ppid) ... 9 (flags) ... 22 (starttime).
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return std::nullopt;
    ++p;
    // p has just moved on to field + 1, so pass 8 stands at field 9 and the last pass, 21, at
    // field 22.
    if (field == 8) s.flags = std::strtoul(p, nullptr, 10);
  }
  char* end = nullptr;
  s.start_ticks = std::strtoull(p, &end, 10);
  if (end == p) return std::nullopt;
  return s;
}

}  // namespace dv::platform
