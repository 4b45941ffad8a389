#pragma once
// Facts about single ports that the port list does not give: which interface of the keyboard a
// port is, and whether a listed port can be used.
#include <cstdint>
#include <set>
#include <string>

#include "transport/serial/device_link.hpp"

namespace dv::transport::serial {

enum class PortRole : std::uint8_t { Monitor = 0, Studio = 1, Unhinted = 2 };
enum class ProbeOutcome : std::uint8_t { Silent = 0, Pong = 1, OpenFailed = 2 };

// The keyboard ports' USB interfaces, from the cache while it is younger than 30 seconds.
InterfaceMap load_interface_map(DeviceLink& link);

// The hint of a port: interface 0 is the monitor's status port, 3 the configuration port.
PortRole port_hint(const InterfaceMap& map, const std::string& name);

// A hinted port is answered without opening it (the configuration port OpenFailed when this user may
// not open it). An unhinted one is sent "PING\n" and listened to for about 1.2 s: "PONG" marks the
// monitor's status interface.
ProbeOutcome probe_serial_port(DeviceLink& link, PortRole hint, const std::string& name);

struct BusyReason {
  std::string text;
  BusyCause cause = BusyCause::other;
};

// What to show for a keyboard port that failed to open and is not the monitor's: what opening it
// again says, or for the configuration port (never opened to be probed) what its access rights say.
BusyReason recheck_busy_port(DeviceLink& link, PortRole hint, const std::string& name);

// Whether an entry stays in the list: connected, busy and keyboard ports always do; any other
// port must be usable within three tries, 300 ms apart.
bool keep_device_entry(DeviceLink& link, const DeviceEntry& entry, const std::set<std::string>& busy_ports,
                       const std::set<std::string>& keyboard_ports);

}  // namespace dv::transport::serial
