#include "shell/gtk/probe_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace dv::shell::gtk {

ProbeLog ProbeLog::from_environment() {
  ProbeLog log;
  if (const char* p = std::getenv("DV_TEST_PROBE"); p && *p) log.path_ = p;
  return log;
}

void ProbeLog::write(const Json& line) const {
  if (path_.empty()) return;
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace dv::shell::gtk
