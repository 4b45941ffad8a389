#pragma once
// Whether anything at a few paths may have changed since a reader last asked, so that a reader
// polling a folder tree every second walks it only when the tree moved, and then only the folders
// that did. The kernel's change notices (inotify) tell it: a folder is watched with every folder
// below it (when asked), a file by itself, and a path that does not exist yet through its nearest
// existing folder, for its own name.
// Where notices cannot be had (no watch could be set, the kernel's queue overflowed), the answer is
// "everything changed" until they can; and once per safety interval it is anyway, for what notices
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
    // Writes to the files in a watched folder count as its changes. Without, only entries made,
    // removed or moved in it do: a reader that keeps its own eye on the files it knows (an
    // appended transcript) is not sent to walk the folder again.
    bool writes = true;
    std::chrono::seconds safety{30};
  };
  PathWatch(std::vector<std::filesystem::path> paths, Clock& clock, Options options);
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  struct Changes {
    bool everything = false;                  // walk every path again
    std::set<std::filesystem::path> folders;  // else: list these folders again (each by itself)
    bool any() const { return everything || !folders.empty(); }
  };
  // Everything at the first call, while a path is not watched, after notices were lost, when a
  // watched file, an awaited path or a folder's place changed, and once per safety interval;
  // otherwise the folders with a change of their own. Watches are set (again) before it answers,
  // also on folders new since, so a walk that follows misses nothing.
  Changes changes();
  bool changed() { return changes().any(); }
  // Readable while a notice waits to be taken by changes(); -1 while notices cannot be relied on.
  // For a loop that sleeps until something happens.
  int descriptor() const { return failed_ ? -1 : fd_; }

 private:
  struct Watched {
    std::filesystem::path path;
    bool whole = false;             // every event counts (a watched path or a folder below it)
    bool folder = false;            // a folder of a watched tree: its events name it
    bool root = false;              // one of the paths asked for
    std::set<std::string> awaited;  // names of missing paths awaited in this folder
  };
  void rebuild();
  void watch_tree(const std::filesystem::path& top);       // the folders below `top`, when recursive
  void watch_folder(const std::filesystem::path& folder);  // a folder below a watched one
  void await(const std::filesystem::path& missing);
  int add(const std::filesystem::path& path, bool folder_only);
  std::uint32_t mask() const;
  // Takes the waiting notices into `out`.
  void drain(Changes& out);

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
