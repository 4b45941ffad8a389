#include "device_helper/device_access.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace dv::device_helper {
namespace fs = std::filesystem;

std::string udev_rule_text() {
  return "# Dorvalink keyboard (1d50:615e): its serial ports belong to the user at the seat, and\n"
         "# ModemManager does not probe them.\n"
         "ACTION!=\"remove\", SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1d50\", ATTR{idProduct}==\"615e\", "
         "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
         "ACTION!=\"remove\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"1d50\", ATTRS{idProduct}==\"615e\", "
         "ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\"\n";
}

namespace {

bool write_rule(const fs::path& dir) {
  const auto target = dir / kRuleFile;
  const auto temp = dir / (std::string(".") + kRuleFile + ".tmp");
  std::error_code ec;
  fs::remove(temp, ec);
  // O_EXCL through "x": a file (or link) planted under the temporary name is never written through.
  {
    std::FILE* f = std::fopen(temp.c_str(), "wx");
    if (!f) return false;
    const auto text = udev_rule_text();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool synced = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    if (std::fclose(f) != 0 || !written || !synced) return false;
  }
  ::chmod(temp.c_str(), 0644);
  fs::rename(temp, target, ec);
  return !ec;
}

bool run_tool(const HelperSystem& system, std::string_view tool, const std::vector<std::string>& args) {
  const auto path = system.find_tool(tool);
  if (!path) return false;
  const auto r = system.run(*path, args);
  return r && r->exit_code == 0;
}

}  // namespace

Exit install_device_access(const HelperSystem& system) {
  if (!write_rule(system.rules_dir)) return rule_not_written;
  if (!run_tool(system, "modprobe", {"cdc_acm"})) return module_not_loaded;
  if (!run_tool(system, "udevadm", {"control", "--reload"})) return udev_not_reloaded;
  if (!run_tool(system, "udevadm",
                {"trigger", "--settle", "--action=add", "--subsystem-match=usb", "--attr-match=idVendor=1d50",
                 "--attr-match=idProduct=615e"}))
    return udev_not_reloaded;
  return ok;
}

}  // namespace dv::device_helper
