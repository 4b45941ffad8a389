#include "platform/path_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dv::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A watch that could not be set for a reason that stays: the folder is gone meanwhile (a race the
// next rebuild settles) is not one of them.
bool lasting_failure(int error) { return error != ENOENT && error != ENOTDIR; }

}  // namespace

PathWatch::PathWatch(std::vector<fs::path> paths, Clock& clock, Options options)
    : paths_(std::move(paths)), clock_(clock), options_(options) {}

PathWatch::~PathWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int PathWatch::add(const fs::path& path, bool folder_only) {
  const int wd = ::inotify_add_watch(fd_, path.c_str(), kMask | (folder_only ? IN_ONLYDIR : 0u));
  if (wd < 0) {
    complete_ = false;
    failed_ = failed_ || lasting_failure(errno);
  }
  return wd;
}

void PathWatch::watch_tree(const fs::path& root) {
  if (const int wd = add(root, true); wd >= 0) watched_[wd].whole = true;
  if (!options_.recursive) return;
  std::error_code ec;
  // Links to folders are not followed, as the readers' own walks do not follow them.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const int wd = ::inotify_add_watch(fd_, it->path().c_str(), kMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) {
      watched_[wd].whole = true;
    } else if (errno != EACCES) {  // a folder the walks skip as well
      complete_ = false;
      failed_ = failed_ || lasting_failure(errno);
    }
  }
  if (ec) complete_ = false;
}

void PathWatch::await(const fs::path& missing) {
  fs::path folder = missing.parent_path();
  std::string name = missing.filename().string();
  std::error_code ec;
  while (!folder.empty() && !fs::is_directory(folder, ec)) {
    name = folder.filename().string();
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (folder.empty() || name.empty() || !fs::is_directory(folder, ec)) {
    complete_ = false;
    failed_ = true;
    return;
  }
  if (const int wd = add(folder, true); wd >= 0) watched_[wd].awaited.insert(name);
}

void PathWatch::rebuild() {
  if (fd_ >= 0) ::close(fd_);
  watched_.clear();
  complete_ = true;
  failed_ = false;
  built_at_ = clock_.steady();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    complete_ = false;
    failed_ = true;
    return;
  }
  for (const auto& p : paths_) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
      watch_tree(p);
    } else if (fs::exists(st)) {
      if (const int wd = add(p, false); wd >= 0) watched_[wd].whole = true;
    } else {
      await(p);
    }
  }
}

bool PathWatch::drain() {
  bool counts = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buf + at, sizeof event);
      const std::string_view name(buf + at + sizeof event, ::strnlen(buf + at + sizeof event, event.len));
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
        // Notices were lost, or a watched folder went: the watches are set again.
        complete_ = false;
        counts = true;
        continue;
      }
      const auto it = watched_.find(event.wd);
      if (it == watched_.end()) continue;
      if (it->second.whole) {
        counts = true;
        // A new folder in a watched tree, or a watched path moved away, needs watches of its own.
        if ((event.mask & IN_ISDIR && event.mask & (IN_CREATE | IN_MOVED_TO)) || event.mask & IN_MOVE_SELF)
          complete_ = false;
      }
      if (it->second.awaited.contains(std::string(name))) {
        counts = true;
        complete_ = false;  // the awaited path is there: it is watched itself from now on
      }
    }
  }
  return counts;
}

bool PathWatch::changed() {
  const bool due = clock_.steady() - built_at_ >= options_.safety;
  if (failed_ && !due) return true;  // until the next try, every question walks
  if (fd_ < 0 || !complete_ || due) {
    rebuild();
    return true;
  }
  if (!drain()) return false;
  if (!complete_) rebuild();
  return true;
}

}  // namespace dv::platform
