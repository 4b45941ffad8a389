#include "platform/resource_holders.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace dv::platform {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(std::move(w));
  return out;
}

// Each line of a /proc table after its heading, split into words.
template <class Each>
void each_row(const char* table, bool heading, Each&& each) {
  std::ifstream in(table);
  std::string line;
  if (heading) std::getline(in, line);
  while (std::getline(in, line)) each(words(line));
}

std::vector<int> sorted_unique(std::vector<int> pids) {
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

// The processes with a descriptor open on one of the sockets (by inode), from one walk of /proc.
std::vector<int> socket_holders(const std::set<std::string>& inodes) {
  std::vector<int> out;
  if (inodes.empty()) return out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fd_folder = "/proc/" + std::string(e->d_name) + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (!fds) continue;  // gone, or another user's
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[64];
      const ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string_view link(target, static_cast<size_t>(n));
      if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
      if (inodes.count(std::string(link.substr(8, link.size() - 9)))) {
        out.push_back(static_cast<int>(pid));
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return sorted_unique(std::move(out));
}

}  // namespace

std::vector<int> lock_holders(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  // By the inode number alone: on some file systems (btrfs) the table shows another device number
  // than stat gives.
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::vector<int> out;
  // "1: FLOCK  ADVISORY  WRITE 4242 08:02:131 0 EOF"; a waiter's line has "->" after the number.
  each_row("/proc/locks", false, [&](const std::vector<std::string>& w) {
    if (w.size() < 6 || w[1] == "->" || !w[5].ends_with(inode)) return;
    const int pid = std::atoi(w[4].c_str());
    if (pid > 0) out.push_back(pid);
  });
  return sorted_unique(std::move(out));
}

std::vector<int> name_holders(const std::string& name) {
  // try_lock_name binds "\0<name>", cut to what the address holds; the table writes it "@<name>".
  const std::string path = "@" + name.substr(0, sizeof(sockaddr_un::sun_path) - 1);
  std::set<std::string> inodes;
  // "0000000000000000: 00000002 00000000 00010000 0001 01 35127 @name"
  each_row("/proc/net/unix", true, [&](const std::vector<std::string>& w) {
    if (w.size() >= 8 && w[7] == path) inodes.insert(w[6]);
  });
  return socket_holders(inodes);
}

std::vector<int> port_listeners(std::uint16_t port) {
  char hex_port[8];
  std::snprintf(hex_port, sizeof hex_port, ":%04X", port);
  std::set<std::string> inodes;
  // "0: 0100007F:2619 00000000:0000 0A ... <inode>": the local address ends in the port, state 0A
  // is listening, the tenth column is the socket's inode.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    each_row(table, true, [&](const std::vector<std::string>& w) {
      if (w.size() >= 10 && w[1].ends_with(hex_port) && w[3] == "0A" && w[9] != "0") inodes.insert(w[9]);
    });
  }
  return socket_holders(inodes);
}

}  // namespace dv::platform
