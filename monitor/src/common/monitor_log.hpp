#pragma once
// The shared log "monitor.log": every process and thread of the monitor family appends
// "[HH:mm:ss] <prefix><message>" lines (local time, UTF-8, CR LF). Each line is one O_APPEND write,
// so writers never interleave inside a line; a failed append is dropped.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace dv::monitor {

class MonitorLog {
 public:
  // prefix: "WATCH: " supervisor, "PUSH: " Bluetooth status link, "STATE: " state worker, "" main loop.
  // echo: also print each line on standard output (the main loop does).
  MonitorLog(std::filesystem::path file, std::string prefix, Clock& clock, bool echo = false);

  void write(std::string_view message) const;

  // The line as it lands in the file, without the line end.
  std::string format(std::string_view message) const;

 private:
  std::filesystem::path file_;
  std::string prefix_;
  Clock& clock_;
  bool echo_;
};

}  // namespace dv::monitor
