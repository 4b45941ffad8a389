/*
 * Finds running members by what they hold: each lookup gives process ids, and a holder counts only
 * when its executable is this folder's own. The two name functions are the shared side of that
 * search, since a process that takes its lock under another name would not be found here.
 */
#include "family/family_members.hpp"

#include <cstdlib>
#include <functional>
#include <system_error>

#include "family/lifecycle.hpp"
#include "monitor_contract/monitor_port.hpp"
#include "platform/process_scan.hpp"
#include "platform/resource_holders.hpp"

namespace dv::monitor {

std::string monitor_lock_name(std::uint16_t port) {
  return port == kDefaultMonitorPort ? "VelkaroMonitor" : "VelkaroMonitor-" + std::to_string(port);
}

std::string pusher_lock_name() {
  const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // An empty variable counts as unset, so both give the machine-wide name.
  if (!bus || !*bus) return "VelkaroMonitorBlePusher";
  return "VelkaroMonitorBlePusher-" + std::to_string(std::hash<std::string>{}(bus));
}

std::vector<platform::ProcessInfo> find_family_members(const MonitorPaths& paths) {
  std::error_code ec;
  // Every member runs this folder's executable (it takes its folder as its root): a holder that
  // runs another program, or another folder's monitor, is not of this family.
  const auto own = std::filesystem::weakly_canonical(paths.executable(), ec);
  std::vector<platform::ProcessInfo> found;
  const auto take = [&](const std::string& member, const std::vector<int>& pids) {
    for (const int pid : pids) {
      bool known = false;
      for (const auto& f : found) known = known || f.pid == pid;
      const auto exe = platform::process_executable(pid);
      // A monitor that holds both its name and its port is listed once. When this folder's own
      // path could not be resolved (`ec` set), every holder is passed over and the result is
      // empty.
      if (known || !exe || ec || *exe != own) continue;
      found.push_back({pid, member, platform::process_start_time(pid)});
    }
  };
  const std::uint16_t port = monitor_port();
  // The first lookup that reports a process decides the member name it gets.
  take(kSupervisorName, platform::lock_holders(paths.supervisor_lock()));
  take("run", platform::name_holders(monitor_lock_name(port)));
  take("run", platform::port_listeners(port));
  take("ble-push", platform::name_holders(pusher_lock_name()));
  return found;
}

}  // namespace dv::monitor
