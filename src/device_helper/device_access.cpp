/*
 * Runs two system tools in a fixed order, loading the serial driver before the device events are
 * replayed, and maps the first failure to its exit code.
 */
#include "device_helper/device_access.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace dv::device_helper {
namespace {

bool run_tool(const HelperSystem& system, std::string_view tool, const std::vector<std::string>& args) {
  const auto path = system.find_tool(tool);
  // A relative path would depend on the working directory, so it is refused.
  if (!path || !path->is_absolute()) return false;
  const auto r = system.run(*path, args);
  return r && r->exit_code == 0;
}

}  // namespace

void confine_process() {
  ::umask(077);
  ::clearenv();
  ::setenv("PATH", kFixedPath, 1);
}

Exit install_device_access(const HelperSystem& system) {
  // Loading a module that is already present succeeds, so the helper can be run again.
  if (!run_tool(system, "modprobe", {"cdc_acm"})) return module_not_loaded;
  if (!run_tool(system, "udevadm",
                {"trigger", "--settle", "--action=add", "--subsystem-match=usb", "--attr-match=idVendor=1d50",
                 "--attr-match=idProduct=615e"}))
    return events_not_replayed;
  return ok;
}

}  // namespace dv::device_helper
