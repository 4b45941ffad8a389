#include "platform/path_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dv::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kWrites = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

// A watch that could not be set for a reason that stays: the folder is gone meanwhile (a race the
// next rebuild settles) is not one of them.
bool lasting_failure(int error) { return error != ENOENT && error != ENOTDIR; }

}  // namespace

PathWatch::PathWatch(std::vector<fs::path> paths, Clock& clock, Options options)
    : paths_(std::move(paths)), clock_(clock), options_(options) {}

PathWatch::~PathWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint32_t PathWatch::mask() const { return kEntries | (options_.writes ? kWrites : 0u); }

int PathWatch::add(const fs::path& path, bool folder_only) {
  // A file watched by itself is watched for its writes, whatever its folders are watched for.
  const int wd = ::inotify_add_watch(fd_, path.c_str(), folder_only ? mask() | IN_ONLYDIR : kEntries | kWrites);
  if (wd < 0) {
    complete_ = false;
    failed_ = failed_ || lasting_failure(errno);
  }
  return wd;
}

void PathWatch::watch_folder(const fs::path& folder) {
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask() | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (wd >= 0) {
    Watched& w = watched_[wd];
    w.path = folder;
    w.whole = w.folder = true;
  } else if (errno != EACCES) {  // a folder the walks skip as well
    complete_ = false;
    failed_ = failed_ || lasting_failure(errno);
  }
}

void PathWatch::watch_tree(const fs::path& top) {
  if (!options_.recursive) return;
  std::error_code ec;
  // Links to folders are not followed, as the readers' own walks do not follow them.
  for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) watch_folder(it->path());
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
      if (const int wd = add(p, true); wd >= 0) {
        Watched& w = watched_[wd];
        w.path = p;
        w.whole = w.folder = w.root = true;
      }
      watch_tree(p);
    } else if (fs::exists(st)) {
      if (const int wd = add(p, false); wd >= 0) watched_[wd].whole = true;
    } else {
      await(p);
    }
  }
}

void PathWatch::drain(Changes& out) {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buf + at, sizeof event);
      const std::string name(buf + at + sizeof event, ::strnlen(buf + at + sizeof event, event.len));
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        complete_ = false;  // notices were lost: the watches are set again
        continue;
      }
      const auto it = watched_.find(event.wd);
      if (it == watched_.end()) continue;
      Watched& w = it->second;
      if (w.folder && !w.root && event.mask & (IN_IGNORED | IN_DELETE_SELF)) {
        // A folder below a watched one went; the folder that held it tells.
        if (event.mask & IN_IGNORED) watched_.erase(it);
        continue;
      }
      if (event.mask & (IN_IGNORED | IN_MOVE_SELF)) {
        // A watched path went or moved, or a folder below one moved with what it holds: every
        // watch is set again.
        complete_ = false;
        continue;
      }
      if (w.awaited.contains(name)) complete_ = false;  // the awaited path is there: watched itself from now on
      if (!w.whole) continue;
      if (!w.folder) {
        out.everything = true;  // a file watched by itself
        continue;
      }
      out.folders.insert(w.path);
      // A folder new in a watched tree is watched with what it holds already, before anyone walks it.
      if (event.mask & IN_ISDIR && event.mask & (IN_CREATE | IN_MOVED_TO) && !name.empty()) {
        const fs::path folder = w.path / name;
        if (options_.recursive) {
          watch_folder(folder);
          watch_tree(folder);
        }
      }
    }
  }
}

PathWatch::Changes PathWatch::changes() {
  Changes out;
  const bool due = clock_.steady() - built_at_ >= options_.safety;
  if (failed_ && !due) {  // until the next try, every question walks
    out.everything = true;
    return out;
  }
  if (fd_ >= 0 && complete_) drain(out);
  if (fd_ < 0 || !complete_) {
    rebuild();
    out = {.everything = true};
  } else if (due) {
    // The watches stand (every folder that came with a notice has its own); what the safety walk
    // is for, changes no notice told, is for the readers' walk to find.
    built_at_ = clock_.steady();
    out = {.everything = true};
  }
  return out;
}

}  // namespace dv::platform
