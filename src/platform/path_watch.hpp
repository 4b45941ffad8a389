#pragma once
// Whether anything at a few paths may have changed since a reader last asked, so that a reader
// polling a folder tree every second walks it only when the tree moved. The kernel's change notices
// (inotify) tell it: a folder is watched with every folder below it (when asked), a file by itself,
// and a path that does not exist yet through its nearest existing folder, for its own name.
// Where notices cannot be had (no watch could be set, the kernel's queue overflowed), the answer is
// "changed" until they can; and once per safety interval it is "changed" anyway, for what notices
// never tell (writes through other mounts, network file systems).
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"

namespace dv::platform {

class PathWatch {
 public:
  struct Options {
    bool recursive = false;  // folders are watched with every folder below them
    std::chrono::seconds safety{30};
  };
  PathWatch(std::vector<std::filesystem::path> paths, Clock& clock, Options options);
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // True at the first call, after a notice, while a path is not watched, and once per safety
  // interval. The watches are set (again) before it answers true, so a walk that follows misses
  // nothing.
  bool changed();
  // Readable while a notice waits to be taken by changed(); -1 while notices cannot be relied on.
  // For a loop that sleeps until something happens.
  int descriptor() const { return failed_ ? -1 : fd_; }

 private:
  struct Watched {
    bool whole = false;             // every event counts (a watched path or a folder below it)
    std::set<std::string> awaited;  // names of missing paths awaited in this folder
  };
  void rebuild();
  void watch_tree(const std::filesystem::path& root);
  void await(const std::filesystem::path& missing);
  int add(const std::filesystem::path& path, bool folder_only);
  // Takes the waiting notices; true when one counts.
  bool drain();

  std::vector<std::filesystem::path> paths_;
  Clock& clock_;
  Options options_;
  int fd_ = -1;
  std::map<int, Watched> watched_;
  bool complete_ = false;  // every path is watched, or awaited, with nothing missed since
  bool failed_ = false;    // a watch could not be set: every question is answered "changed"
  SteadyTime built_at_{};
};

}  // namespace dv::platform
