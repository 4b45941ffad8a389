#pragma once
// The serial device list of the connection dialog: which ports can carry the keyboard's
// configuration link, which one is held by the monitor, which is connected.
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "transport/active_connection.hpp"
#include "transport/serial/device_link.hpp"

namespace dv::transport::serial {

// The port named by "--serial-port NAME" or "--serial-port=NAME", if any.
std::optional<std::string> command_line_port(const std::vector<std::string>& arguments);

// One full scan; blocks for up to a few seconds (probes, checks). Never fails.
std::vector<DeviceEntry> scan_serial_ports(DeviceLink& link, const std::optional<std::string>& active_port);

// The list for the page: from the cache while it is younger than 2 seconds, else from a scan on
// the blocking pool, which concurrent requests with the same active port share. Throws when the
// scan task fails.
Task<std::vector<DeviceEntry>> list_devices(Runtime& runtime, ActiveConnection& connection, DeviceLink& link);

}  // namespace dv::transport::serial
