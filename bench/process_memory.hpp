#pragma once
// Memory of a program with its child processes (the web processes of its views), for benchmarks.
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dv::bench {

// One line of the process's smaps_rollup: "Pss:" in all, or a part such as "Pss_Anon:" (what the
// process wrote: heaps, compiled code) against "Pss_File:" (mapped libraries and fonts).
inline long pss_kib(pid_t pid, const std::string& field = "Pss:") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}

inline std::vector<pid_t> with_descendants(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const auto name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string s((std::istreambuf_iterator<char>(stat)), {});
      const auto close = s.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(s.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      if (ppid == out[i]) out.push_back(std::stoi(name));
    }
  return out;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// PSS of the process and its descendants by process name (processes of one name add up), in KiB.
inline std::map<std::string, long> pss_kib_by_name(pid_t root, const std::string& field = "Pss:") {
  std::map<std::string, long> out;
  for (pid_t p : with_descendants(root)) {
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    std::getline(comm, name);
    out[name] += pss_kib(p, field);
  }
  return out;
}

// What a mapping of /proc/PID/smaps holds, by its name: the C library's main malloc arena, font files
// (a page's web fonts are decoded into anonymous memory instead), shared libraries (their code and the
// pages relocated in them), other files, and every mapping without a file (the web engine's own heaps,
// the JavaScript heap and compiled code, other malloc arenas, stacks).
inline std::string mapping_kind(const std::string& name) {
  if (name == "[heap]") return "malloc heap";
  if (name.empty() || name[0] == '[') return "anonymous";
  for (const char* font : {".ttc", ".ttf", ".otf"})
    if (name.ends_with(font)) return "fonts";
  if (name.find(".so") != std::string::npos) return "libraries";
  return "other files";
}

// PSS of the processes below `root` (itself included) whose name starts with `prefix`, by what their
// mappings hold (mapping_kind), in KiB.
inline std::map<std::string, long> pss_kib_by_mapping(pid_t root, const std::string& prefix) {
  std::map<std::string, long> out;
  for (pid_t p : with_descendants(root)) {
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream smaps("/proc/" + std::to_string(p) + "/smaps");
    std::string kind;
    for (std::string line; std::getline(smaps, line);) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      if (first == "Pss:") {
        long kib = 0;
        words >> kib;
        out[kind] += kib;
      } else if (first.find('-') != std::string::npos && first.back() != ':') {
        // A mapping's first line: range, permissions, offset, device, inode, then its name if any.
        std::string perms, offset, device, inode, path;
        words >> perms >> offset >> device >> inode;
        std::getline(words >> std::ws, path);
        kind = mapping_kind(path);
      }
    }
  }
  return out;
}

// PSS of the process and all its descendants, in KiB.
inline long total_pss_kib(pid_t root) {
  long total = 0;
  for (const auto& [name, kib] : pss_kib_by_name(root)) total += kib;
  return total;
}

}  // namespace dv::bench
