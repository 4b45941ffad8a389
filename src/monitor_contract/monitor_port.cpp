/*
 * Reads the port from the environment on each call; trailing text as in "80x" or an out-of-range
 * number gives the default.
 */
#include "monitor_contract/monitor_port.hpp"

#include <cstdlib>

namespace dv::monitor {

std::uint16_t monitor_port() {
  const char* v = std::getenv("DV_MONITOR_PORT");
  if (!v || !*v) return kDefaultMonitorPort;
  char* end = nullptr;
  const long p = std::strtol(v, &end, 10);
  return (*end == '\0' && p > 0 && p < 65536) ? static_cast<std::uint16_t>(p) : kDefaultMonitorPort;
}

}  // namespace dv::monitor
