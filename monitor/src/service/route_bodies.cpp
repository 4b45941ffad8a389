#include "service/route_bodies.hpp"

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

}  // namespace

RouteBodies::RouteBodies(MonitorPaths paths) : paths_(std::move(paths)) {
  for (const Route r : {Route::history, Route::harness_history, Route::live, Route::daily})
    cached_[static_cast<std::size_t>(r)].file = route_file(paths_, r);
}

const std::string& RouteBodies::body(Route route) {
  Cached& c = cached_[static_cast<std::size_t>(route)];
  // The stamp before the read: a file replaced in between is read again on the next request.
  auto stamp = platform::file_stamp(c.file);
  if (c.version == 0 || !same_contents(c.stamp, stamp)) {
    c.body = route_body(paths_, route);
    c.stamp = std::move(stamp);
    ++c.version;
  }
  return c.body;
}

}  // namespace dv::monitor
