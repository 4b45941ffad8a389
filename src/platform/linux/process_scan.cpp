#include "platform/process_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "platform/linux/proc_stat.hpp"

namespace dv::platform {

namespace {

// Calls each(pid, inode of its folder) for every process listed in /proc.
template <class Each>
void each_pid(Each&& each) {
  DIR* dir = ::opendir("/proc");
  if (!dir) throw std::system_error(errno, std::generic_category(), "cannot enumerate processes");
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end == '\0' && pid > 0) each(static_cast<int>(pid), static_cast<std::uint64_t>(e->d_ino));
  }
  ::closedir(dir);
}

// The name in a comm file ("name\n"); nullopt once its process is gone.
std::optional<std::string> read_comm(int fd) {
  char buf[64];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  std::string_view name(buf, static_cast<size_t>(n));
  if (name.ends_with('\n')) name.remove_suffix(1);
  return std::string(name);
}

// The same by its path, for a process without a kept descriptor.
std::optional<std::string> read_comm_of(int pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto name = read_comm(fd);
  ::close(fd);
  return name;
}

}  // namespace

std::vector<ProcessEntry> scan_processes() {
  std::vector<ProcessEntry> out;
  each_pid([&](int pid, std::uint64_t) {
    const auto stat = read_proc_stat(pid);
    if (!stat || !stat->alive()) return;  // gone mid-scan, or a zombie
    out.push_back({pid, std::move(stat->comm), stat->start_time()});
  });
  return out;
}

bool process_alive(int pid) {
  const auto stat = read_proc_stat(pid);
  return stat && stat->alive();
}

ProcessScanner::ProcessScanner() {
  rlimit limit{};
  const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  // Half of the limit at most, so that the program's own files and sockets never run short.
  max_kept_ = static_cast<std::size_t>(std::min<rlim_t>(soft / 2, 8192));
  // Ids are followed only where /proc shows this process's own pid namespace: /proc/loadavg and
  // the look-ups name the ids of the caller's namespace.
  char self[32];
  const ssize_t n = ::readlink("/proc/self", self, sizeof self);
  if (n > 0 && std::string_view(self, static_cast<size_t>(n)) == std::to_string(::getpid()))
    loadavg_fd_ = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
}

ProcessScanner::~ProcessScanner() {
  for (const auto& [pid, k] : known_)
    if (k.comm_fd >= 0) ::close(k.comm_fd);
  if (loadavg_fd_ >= 0) ::close(loadavg_fd_);
}

// "0.20 0.18 0.12 1/80 11206": the last field is the last id handed out.
std::optional<long> ProcessScanner::last_pid() const {
  if (loadavg_fd_ < 0) return std::nullopt;
  char buf[128];
  const ssize_t n = ::pread(loadavg_fd_, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const auto blank = text.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  long id = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data() + blank + 1, last, id);
  if (ec != std::errc() || end != last || id <= 0) return std::nullopt;
  return id;
}

// The processes among the ids in (after, upto]: false when one of them cannot be told apart.
bool ProcessScanner::new_processes(long after, long upto, std::vector<int>& out) const {
  for (long id = after + 1; id <= upto; ++id) {
    // A pidfd is given for a process only: a thread's id is refused (EINVAL, or ENOENT on newer
    // kernels), an id without a task is ESRCH.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0u));
    if (fd >= 0) {
      ::close(fd);
      out.push_back(static_cast<int>(id));
    } else if (errno != ESRCH && errno != EINVAL && errno != ENOENT) {
      return false;  // no pidfds here, or no descriptor left: /proc is listed instead
    }
  }
  return true;
}

void ProcessScanner::forget(std::unordered_map<int, Known>::iterator it) {
  if (it->second.comm_fd >= 0) {
    ::close(it->second.comm_fd);
    --kept_;
  }
  known_.erase(it);
}

std::vector<ProcessEntry> ProcessScanner::scan() {
  const unsigned scan = ++scans_;
  std::vector<ProcessEntry> out;
  out.reserve(known_.size() + 16);
  // Read first: a process started while this scan runs has a later id, looked up by the next one.
  const auto newest = last_pid();
  std::vector<int> started;
  const bool follow = newest && last_pid_ && *newest >= *last_pid_ && scan - listed_ < kListEvery &&
                      static_cast<std::size_t>(*newest - *last_pid_) <= std::max<std::size_t>(known_.size(), 64) &&
                      new_processes(*last_pid_, *newest, started);
  last_pid_ = newest;
  if (follow) {
    for (const int pid : started)  // an id handed out again: its earlier process ended
      if (const auto it = known_.find(pid); it != known_.end()) forget(it);
    std::vector<std::pair<int, std::uint64_t>> old;
    old.reserve(known_.size());
    for (const auto& [pid, k] : known_) old.emplace_back(pid, k.folder);
    for (const auto& [pid, folder] : old) see(pid, folder, scan, out);
    for (const int pid : started) see(pid, 0, scan, out);
  } else {
    listed_ = scan;
    each_pid([&](int pid, std::uint64_t folder) { see(pid, folder, scan, out); });
  }
  for (auto it = known_.begin(); it != known_.end();) {
    const auto next = std::next(it);
    if (it->second.seen != scan) forget(it);
    it = next;
  }
  return out;
}

// One listed process, with the inode of its /proc folder (0: not known yet).
void ProcessScanner::see(int pid, std::uint64_t folder, unsigned scan, std::vector<ProcessEntry>& out) {
  if (const auto it = known_.find(pid); it != known_.end()) {
    Known& k = it->second;
    if (k.folder == folder) {
      const bool due =
          !k.kernel && (scan - k.first < kYoungScans || (scan + static_cast<unsigned>(pid)) % kOldEvery == 0);
      std::optional<std::string> name;
      if (due) name = k.comm_fd >= 0 ? read_comm(k.comm_fd) : read_comm_of(pid);
      if (!due || name) {
        if (name) k.name = std::move(*name);
        k.seen = scan;
        out.push_back({pid, k.name, k.start_time});
        return;
      }
    }
    forget(it);  // its process ended; the pid may be another's now
  }
  // Both files are opened through the process's folder, so they are of one process even when
  // the pid is taken by another meanwhile.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d", pid);
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;  // gone mid-scan
  struct stat folder_stat {};
  if (folder == 0 && ::fstat(dir, &folder_stat) == 0) folder = static_cast<std::uint64_t>(folder_stat.st_ino);
  const int stat_fd = ::openat(dir, "stat", O_RDONLY | O_CLOEXEC);
  const auto stat = stat_fd < 0 ? std::nullopt : read_proc_stat_file(stat_fd);
  if (stat_fd >= 0) ::close(stat_fd);
  const bool kernel = stat && stat->kernel_thread();
  // Past the descriptors kept, a process's name is read by its path.
  const int fd =
      stat && stat->alive() && !kernel && kept_ < max_kept_ ? ::openat(dir, "comm", O_RDONLY | O_CLOEXEC) : -1;
  ::close(dir);
  if (!stat || !stat->alive()) return;  // gone mid-scan, or a zombie
  out.push_back({pid, stat->comm, stat->start_time()});
  known_.emplace(pid, Known{fd, kernel, stat->comm, out.back().start_time, folder, scan, scan});
  if (fd >= 0) ++kept_;
}

std::optional<std::filesystem::path> process_executable(int pid) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
  std::string path(target, static_cast<size_t>(n));
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return std::filesystem::path(path);
}

}  // namespace dv::platform
