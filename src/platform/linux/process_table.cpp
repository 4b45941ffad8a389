// The real process table: /proc for enumeration and start times, posix_spawn for starts, pidfds
// for kills that cannot hit a process which inherited a recycled id.
#include "platform/process_table.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {  // glibc 2.36 declares these without C linkage for C++
#include <sys/pidfd.h>
}

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/process_spawn.hpp"

namespace dv::platform {
namespace {

using std::chrono::duration_cast;

// The boot time (seconds since the epoch) from /proc/stat; start times are counted from it.
std::optional<long long> boot_time() {
  static const std::optional<long long> value = []() -> std::optional<long long> {
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
    }
    return std::nullopt;
  }();
  return value;
}

struct StatFields {
  std::string comm;
  char state = '?';
  unsigned long long start_ticks = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22) ..."; comm may hold blanks and ')'.
std::optional<StatFields> read_stat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatFields f;
  f.comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  rest >> f.state;
  for (int i = 4; i < 22 && rest >> field; ++i) {
  }
  if (!(rest >> f.start_ticks)) return std::nullopt;
  return f;
}

std::optional<WallTime> start_time_of(const StatFields& f) {
  const auto boot = boot_time();
  static const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || ticks_per_second <= 0) return std::nullopt;
  const auto since_boot =
      std::chrono::nanoseconds(static_cast<long long>(f.start_ticks) * 1'000'000'000LL / ticks_per_second);
  return std::chrono::system_clock::from_time_t(*boot) + duration_cast<WallTime::duration>(since_boot);
}

// The executable's file name (comm is cut at 15 characters); comm when the link is unreadable.
std::string process_name(int pid, const std::string& comm) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (!ec && !exe.filename().empty()) {
    std::string name = exe.filename().string();
    if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    return name;
  }
  return comm;
}

bool alive(const StatFields& f) { return f.state != 'Z' && f.state != 'X' && f.state != 'x'; }

class LinuxProcesses final : public ProcessTable {
 public:
  std::vector<ProcessInfo> processes() override {
    DIR* dir = ::opendir("/proc");
    if (!dir) throw std::system_error(errno, std::generic_category(), "cannot enumerate processes");
    const int self = ::getpid();
    std::vector<ProcessInfo> out;
    while (const dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (*end != '\0' || pid <= 0 || pid == self) continue;
      const auto stat = read_stat(static_cast<int>(pid));
      if (!stat || !alive(*stat)) continue;  // gone mid-scan, or a zombie
      out.push_back({static_cast<int>(pid), process_name(static_cast<int>(pid), stat->comm), start_time_of(*stat)});
    }
    ::closedir(dir);
    return out;
  }

  ProcessInfo self() override {
    const int pid = ::getpid();
    const auto stat = read_stat(pid);
    return {pid, stat ? process_name(pid, stat->comm) : std::string(), stat ? start_time_of(*stat) : std::nullopt};
  }

  std::optional<ProcessInfo> start(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                   const std::filesystem::path& err_log) override {
    const auto started = spawn_process(executable, args, err_log);
    if (!started) return std::nullopt;
    const int pid = *started;
    {
      std::lock_guard lock(mutex_);
      spawned_.insert(pid);
    }
    ProcessInfo info{pid, args.empty() ? executable.filename().string() : args.front(), std::nullopt};
    if (const auto stat = read_stat(pid)) info.start_time = start_time_of(*stat);
    return info;
  }

  void stop(const ProcessInfo& p) override {
    const int fd = ::pidfd_open(p.pid, 0);
    if (fd < 0) {
      if (errno == ESRCH) return;
      throw std::system_error(errno, std::generic_category(), "cannot stop process " + std::to_string(p.pid));
    }
    // With the pidfd held the id cannot be recycled: check that it is still the recorded process
    // (a record without a start time is a process this caller just started).
    const auto stat = read_stat(p.pid);
    const bool same = stat && alive(*stat) && (!p.start_time || start_time_of(*stat) == p.start_time);
    const int rc = same ? ::pidfd_send_signal(fd, SIGKILL, nullptr, 0) : 0;
    const int e = errno;
    ::close(fd);
    if (rc != 0 && e != ESRCH)
      throw std::system_error(e, std::generic_category(), "cannot stop process " + std::to_string(p.pid));
    reap();
  }

  void reap() override {
    std::lock_guard lock(mutex_);
    for (auto it = spawned_.begin(); it != spawned_.end();) {
      const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
      it = (r == *it || (r < 0 && errno == ECHILD)) ? spawned_.erase(it) : std::next(it);
    }
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> spawned_;
};

}  // namespace

ProcessTable& system_process_table() {
  static LinuxProcesses table;
  return table;
}

std::optional<WallTime> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  const auto stat = read_stat(pid);
  if (!stat || !alive(*stat)) return std::nullopt;
  return start_time_of(*stat);
}

}  // namespace dv::platform
