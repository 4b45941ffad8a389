#include "service/route_bodies.hpp"

#include <algorithm>
#include <vector>

namespace dv::monitor {

namespace {

std::filesystem::path route_file(const MonitorPaths& paths, Route route) {
  switch (route) {
    case Route::history:
      return paths.daily_history();
    case Route::harness_history:
      return paths.harness_history();
    case Route::live:
      return paths.live();
    case Route::daily:
      break;
  }
  return paths.daily();
}

bool same_contents(const std::optional<platform::FileStamp>& a, const std::optional<platform::FileStamp>& b) {
  if (!a || !b) return !a && !b;
  return a->same_file(*b) && a->size == b->size && a->write_ns == b->write_ns;
}

constexpr Route kRoutes[] = {Route::history, Route::harness_history, Route::live, Route::daily};

// The folders that hold the routes' files: watched rather than the files, so that a file replaced
// while someone still holds the old one open is noticed all the same.
std::vector<std::filesystem::path> route_folders(const MonitorPaths& paths) {
  std::vector<std::filesystem::path> out;
  for (const Route r : kRoutes)
    if (auto f = route_file(paths, r).parent_path(); std::find(out.begin(), out.end(), f) == out.end())
      out.push_back(std::move(f));
  return out;
}

}  // namespace

RouteBodies::RouteBodies(MonitorPaths paths)
    : paths_(std::move(paths)), folders_watch_(route_folders(paths_), system_clock(), {}) {
  for (const Route r : kRoutes) cached_[static_cast<std::size_t>(r)].file = route_file(paths_, r);
}

const std::string& RouteBodies::body(Route route) {
  // Asked before any stamp is taken, so that a change after it is noticed at the next request.
  if (folders_watch_.changed())
    for (Cached& c : cached_) c.checked = false;
  Cached& c = cached_[static_cast<std::size_t>(route)];
  if (c.checked) return c.body;
  // The stamp before the read: a file replaced in between is read again on the next request.
  auto stamp = platform::file_stamp(c.file);
  if (c.version == 0 || !same_contents(c.stamp, stamp)) {
    c.body = route_body(paths_, route);
    c.stamp = std::move(stamp);
    ++c.version;
  }
  c.checked = true;
  return c.body;
}

}  // namespace dv::monitor
