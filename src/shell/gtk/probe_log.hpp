#pragma once
// A test hook: when DV_TEST_PROBE names a file, the shell appends one JSON line per page load,
// settled page call, window map/unmap and second start, so tests of the real program can watch it
// without a debugger. Off (and free) otherwise.
#include "core/json.hpp"

#include <string>

namespace dv::shell::gtk {

class ProbeLog {
 public:
  static ProbeLog from_environment();
  bool enabled() const { return !path_.empty(); }
  void write(const Json& line) const;

 private:
  std::string path_;
};

}  // namespace dv::shell::gtk
