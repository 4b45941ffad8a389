#pragma once
// What each member of the monitor family holds for as long as it runs, and the search for the
// members by what they hold, for when the manifest cannot say who runs (missing, emptied or
// unreadable): the supervisor holds ".supervisor.lock" in its folder, the monitor proper its name
// and the HTTP port, the pusher its name. Never by process name or command line.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor_contract/monitor_paths.hpp"
#include "platform/process_table.hpp"

namespace dv::monitor {

// The name the monitor proper serving `port` holds: one per port.
std::string monitor_lock_name(std::uint16_t port);
// The name the pusher holds: one per Bluetooth stack (the machine's, or the bus a test names).
std::string pusher_lock_name();

// The live holders of the members' locks whose executable is this folder's monitor, each named
// after the member it is ("supervise", "run", "ble-push"), with its start time when readable.
std::vector<platform::ProcessInfo> find_family_members(const MonitorPaths& paths);

}  // namespace dv::monitor
