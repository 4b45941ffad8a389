#pragma once
// The keyboard's USB serial driver state, the driver install and the port report for the connection
// dialog. The keyboard's serial ports exist only while the kernel's cdc_acm driver serves its
// interfaces; udev decides who may open them and whether ModemManager probes them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "platform/child_process.hpp"

namespace dv {

// Where the installed package puts the privileged helper (below the install prefix the build was
// configured with); it is run from nowhere else. The text is one object of the program's data, so that
// the package check finds it whole in the binary (an optimised copy of a literal may be split up).
extern const char kInstalledDeviceHelper[];
// The folder the package installs the keyboard's udev rule into (<prefix>/lib/udev/rules.d).
extern const char kInstalledUdevRules[];
std::filesystem::path installed_device_helper();

struct DriverSystem {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
  std::filesystem::path proc = "/proc";
  std::filesystem::path helper = installed_device_helper();
  std::filesystem::path udev_rules = kInstalledUdevRules;
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_tool;
  std::function<Expected<platform::RunResult>(const std::filesystem::path&, const std::vector<std::string>&)> run;
  // Whether this user may read and write the file.
  std::function<bool(const std::filesystem::path&)> can_open;
  // Whether the file and every folder above it belong to root and only root may change them.
  std::function<bool(const std::filesystem::path&)> root_only;
};

// The real system.
DriverSystem system_driver_system();

// The keyboard is plugged in and running, and no serial port came up for it.
bool keyboard_without_port(const DriverSystem& system);
// The keyboard is plugged in and running, and a port of it exists that this user may not open: what
// the dialog's port repair notice says (a keyboard without ports is the driver install's).
bool keyboard_port_closed(const DriverSystem& system);
// The keyboard is plugged in and running, and a port of it is missing or closed to this user.
bool keyboard_port_unusable(const DriverSystem& system);

// The start of the rejection text when the helper is not installed: the page recognises it and says
// that this repair needs the installed package.
inline constexpr std::string_view kDeviceHelperMissing = "The device helper is not installed";

struct HelperOutcome {
  bool ok = false;
  std::string text;  // "elevation-requested", or why not
  bool helper_missing = false;
};

// Runs the helper through pkexec and waits for it: "elevation-requested" when it succeeded, else the
// reason (declined, not authorized, the helper's failure). Judged by exit codes only.
HelperOutcome run_device_helper(const DriverSystem& system);

// What a user can act on: the keyboard, its interfaces and drivers, its ports and their access,
// ModemManager, this user's groups and the udev rule, with advice.
std::string port_report(const DriverSystem& system);

struct PortRepair {
  bool helper_missing = false;  // then `report` is the helper's rejection text
  std::string report;
};

// The repair of a port that is missing or closed to this user: runs the helper when a running
// keyboard has such a port, and reports what it found, what it changed and what is left to do.
PortRepair repair_port_access(const DriverSystem& system);

// The commands.
Json serial_driver_issue();
Json serial_repair_needed();
Task<Json> install_usbser_driver(Runtime& runtime);
Task<Json> serial_repair_ghosts(Runtime& runtime);

}  // namespace dv
