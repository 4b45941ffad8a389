#pragma once
// The monitor's HTTP service port on 127.0.0.1: 9753, or for tests the port named by the
// environment variable DV_MONITOR_PORT, so parallel tests run monitors of their own.
#include <cstdint>

namespace dv::monitor {

inline constexpr std::uint16_t kDefaultMonitorPort = 9753;

// kDefaultMonitorPort unless DV_MONITOR_PORT holds a number 1 to 65535.
std::uint16_t monitor_port();

}  // namespace dv::monitor
