#pragma once
// The body of each route of the HTTP service, kept in memory: a file is read again only when its
// stamp (identity, size, last write) changed since it was last read, and its stamp is taken again
// only after a change notice from the files' folder (or while notices cannot be had), so a request
// usually costs one look at the waiting notices. The monitor's writers replace files by renaming,
// which always changes the stamp.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "monitor_contract/monitor_paths.hpp"
#include "platform/file_stamp.hpp"
#include "platform/path_watch.hpp"
#include "service/http_service.hpp"

namespace dv::monitor {

class RouteBodies {
 public:
  explicit RouteBodies(MonitorPaths paths);
  // As route_body() gives it for the file as it is now.
  const std::string& body(Route route);
  // Moves with every new reading of the route's file (from 1 at the first body()).
  std::uint64_t version(Route route) const { return cached_[static_cast<std::size_t>(route)].version; }

 private:
  struct Cached {
    std::filesystem::path file;
    std::uint64_t version = 0;                 // 0: not read yet
    std::optional<platform::FileStamp> stamp;  // none: the file was missing
    bool checked = false;                      // the stamp was taken after the last notice
    std::string body;
  };
  MonitorPaths paths_;
  std::array<Cached, 4> cached_;
  platform::PathWatch folders_watch_;
};

}  // namespace dv::monitor
