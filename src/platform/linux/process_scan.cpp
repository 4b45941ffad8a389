#include "platform/process_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/linux/proc_stat.hpp"

namespace dv::platform {

std::vector<ProcessEntry> scan_processes() {
  DIR* dir = ::opendir("/proc");
  if (!dir) throw std::system_error(errno, std::generic_category(), "cannot enumerate processes");
  std::vector<ProcessEntry> out;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    const auto stat = read_proc_stat(static_cast<int>(pid));
    if (!stat || !stat->alive()) continue;  // gone mid-scan, or a zombie
    out.push_back({static_cast<int>(pid), std::move(stat->comm), stat->start_time()});
  }
  ::closedir(dir);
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
