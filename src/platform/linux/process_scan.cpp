#include "platform/process_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
}

ProcessScanner::~ProcessScanner() {
  for (const auto& [pid, k] : known_)
    if (k.comm_fd >= 0) ::close(k.comm_fd);
}

std::vector<ProcessEntry> ProcessScanner::scan() {
  const unsigned scan = ++scans_;
  std::vector<ProcessEntry> out;
  out.reserve(known_.size() + 16);
  each_pid([&](int pid, std::uint64_t folder) {
    if (const auto it = known_.find(pid); it != known_.end()) {
      Known& k = it->second;
      if (k.folder == folder) {
        const bool due =
            k.comm_fd >= 0 && (scan - k.first < kYoungScans || (scan + static_cast<unsigned>(pid)) % kOldEvery == 0);
        std::optional<std::string> name;
        if (due) name = read_comm(k.comm_fd);
        if (!due || name) {
          if (name) k.name = std::move(*name);
          k.seen = scan;
          out.push_back({pid, k.name, k.start_time});
          return;
        }
      }
      if (k.comm_fd >= 0) ::close(k.comm_fd);  // its process ended; the pid may be another's now
      known_.erase(it);
    }
    // Both files are opened through the process's folder, so they are of one process even when
    // the pid is taken by another meanwhile.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", pid);
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;  // gone mid-scan
    const int stat_fd = ::openat(dir, "stat", O_RDONLY | O_CLOEXEC);
    const auto stat = stat_fd < 0 ? std::nullopt : read_proc_stat_file(stat_fd);
    if (stat_fd >= 0) ::close(stat_fd);
    const bool kernel = stat && stat->kernel_thread();
    const int fd = stat && stat->alive() && !kernel && known_.size() < max_kept_
                       ? ::openat(dir, "comm", O_RDONLY | O_CLOEXEC)
                       : -1;
    ::close(dir);
    if (!stat || !stat->alive()) return;  // gone mid-scan, or a zombie
    out.push_back({pid, stat->comm, stat->start_time()});
    // Past the descriptors kept, a process is read by its path at every scan.
    if (fd >= 0 || (kernel && known_.size() < max_kept_))
      known_.emplace(pid, Known{fd, stat->comm, out.back().start_time, folder, scan, scan});
  });
  std::erase_if(known_, [&](const auto& k) {
    if (k.second.seen == scan) return false;
    if (k.second.comm_fd >= 0) ::close(k.second.comm_fd);
    return true;
  });
  return out;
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
