/*
 * Reads the probe's settings from the environment once, then appends each record to the file as a
 * line.
 */
#include "shell/gtk/probe_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dv::shell::gtk {

ProbeLog ProbeLog::from_environment() {
  ProbeLog log;
  if (const char* p = std::getenv("DV_TEST_PROBE"); p && *p) log.path_ = p;
  // Needs path_ set first, since enabled() looks at it.
  if (const char* s = std::getenv("DV_TEST_SCRIPT"); s && *s && log.enabled()) {
    std::ifstream in(s, std::ios::binary);
    log.script_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return log;
}

void ProbeLog::write(const Json& line) const {
  if (path_.empty()) return;
  // Invalid UTF-8 is replaced; by default dump would throw on it.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // Opened anew for each line; a failure just drops the line.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace dv::shell::gtk
