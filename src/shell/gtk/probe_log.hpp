#pragma once
// A test hook of test builds (shell::Context::test_probe): when DV_TEST_PROBE names a file, the shell appends one JSON
// line per page load, settled page call, window map/unmap and second start, so tests of the real program can watch it
// without a debugger. Off (and free) otherwise.
// With the probe on, DV_TEST_SCRIPT may name a JavaScript file the shell adds to the main window as
// a user script (at the document's start, after the IPC script, so that it can watch the page from its
// first element on), so a test can drive the real page and report through the "dvprobe" message handler.
#include "core/json.hpp"

#include <string>

namespace dv::shell::gtk {

class ProbeLog {
 public:
  static ProbeLog from_environment();
  bool enabled() const { return !path_.empty(); }
  void write(const Json& line) const;
  // The test script's text (DV_TEST_SCRIPT), empty without the probe or the variable.
  const std::string& test_script() const { return script_; }

 private:
  std::string path_;
  std::string script_;
};

}  // namespace dv::shell::gtk
