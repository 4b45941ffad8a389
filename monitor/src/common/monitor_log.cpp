/*
 * Stamps each message with the local time and the prefix, then prints it if asked and appends it
 * to the log file.
 */
#include "common/monitor_log.hpp"

#include <cstdio>
#include <system_error>

#include "core/files.hpp"
#include "core/local_time.hpp"

namespace dv::monitor {

MonitorLog::MonitorLog(std::filesystem::path file, std::string prefix, Clock& clock, bool echo)
    : file_(std::move(file)), prefix_(std::move(prefix)), clock_(clock), echo_(echo) {}

std::string MonitorLog::format(std::string_view message) const {
  return "[" + local_clock_time(clock_.wall()) + "] " + prefix_ + std::string(message);
}

void MonitorLog::write(std::string_view message) const {
  // Formatted once, so both outputs show the same time; the echo goes first and appears even when
  // the append fails.
  const std::string line = format(message);
  if (echo_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  try {
    append_line(file_, line + "\r\n");
  } catch (const std::system_error&) {
    // The log must never stop the monitor.
  }
}

}  // namespace dv::monitor
