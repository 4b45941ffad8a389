#pragma once
// The body of each route of the HTTP service, kept in memory: a file is read again only when its
// stamp (identity, size, last write) changed since it was last read, so a request usually costs one
// stat of its file. The monitor's writers replace files by renaming, which always changes the stamp.
#include <array>
#include <optional>
#include <string>

#include "monitor_contract/monitor_paths.hpp"
#include "platform/file_stamp.hpp"
#include "service/http_service.hpp"

namespace dv::monitor {

class RouteBodies {
 public:
  explicit RouteBodies(MonitorPaths paths) : paths_(std::move(paths)) {}
  // As route_body() gives it for the file as it is now.
  const std::string& body(Route route);

 private:
  struct Cached {
    bool read = false;
    std::optional<platform::FileStamp> stamp;  // none: the file was missing
    std::string body;
  };
  MonitorPaths paths_;
  std::array<Cached, 4> cached_;
};

}  // namespace dv::monitor
