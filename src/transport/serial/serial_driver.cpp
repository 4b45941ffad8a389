/*
 * Finds running keyboards by their USB ids, judges whether their serial ports are missing or
 * closed to this user, and runs a root helper through pkexec to put that right. The checks and the
 * repair take a DriverSystem, which carries the folders and system calls they use, while the
 * commands at the end build the real one. A repair reads the keyboard's state, runs the helper if
 * a port is unusable, then reads again and words the difference. The two commands that run the
 * helper do so in a blocking job of the runtime and turn its failure into a CommandFailure.
 */
#include "transport/serial/serial_driver.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "commands/command_failure.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_tools.hpp"
#include "platform/usb_devices.hpp"
#include "transport/serial/port_access.hpp"

namespace dv {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kVendor = 0x1D50;
constexpr std::uint16_t kProduct = 0x615E;

// Devices that match the ids but are not configured are dropped, so a keyboard still being set up
// is not reported as one without a port.
std::vector<platform::UsbDevice> running_keyboards(const DriverSystem& system) {
  auto all = platform::usb_devices_with_ids(kVendor, kProduct, system.sysfs);
  std::erase_if(all, [](const platform::UsbDevice& d) { return !d.configured; });
  return all;
}

std::vector<std::string> ttys_of(const platform::UsbDevice& device) {
  std::vector<std::string> out;
  for (const auto& i : device.interfaces) out.insert(out.end(), i.ttys.begin(), i.ttys.end());
  return out;
}

// Walks from the file up to the root: for /usr/lib/x it checks the file, /usr/lib, /usr and /. One
// folder that others may write to is enough to refuse, since its entries could be swapped. lstat
// looks at a symbolic link itself, whose mode on Linux is open to all, so a path through a link is
// refused too.
bool root_only_path(const fs::path& file) {
  for (fs::path p = file;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return false;
    // The parent of "/" is "/" again, so without this test the walk would not end.
    if (p == p.root_path() || !p.has_parent_path()) return true;
  }
}

// "<prefix>repair_zmk_com-<ns since the epoch><pid>.log", both in lower-case hexadecimal.
std::string report_file_name() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::ostringstream tag;
  // The hexadecimal setting holds for both numbers, which follow each other without a separator: a
  // pid of 4660 adds "1234". A clock set before the epoch counts as 0.
  tag << std::hex << std::max<long long>(0, ns.count()) << static_cast<unsigned>(::getpid());
  return "repair_zmk_com-" + tag.str() + ".log";
}

}  // namespace

const char kInstalledDeviceHelper[] = DV_DEVICE_HELPER_PATH;
const char kInstalledUdevRules[] = DV_UDEV_RULES_PATH;
// The path is built on each call from the constant text, so it does not depend on the order in
// which globals are initialised.
fs::path installed_device_helper() { return kInstalledDeviceHelper; }

DriverSystem system_driver_system() {
  DriverSystem s;
  s.find_tool = platform::find_system_tool;
  s.run = platform::run_and_wait;
  // access() asks about permissions without opening the port, so a port that another program holds
  // still counts as open to this user.
  s.can_open = [](const fs::path& p) { return ::access(p.c_str(), R_OK | W_OK) == 0; };
  s.root_only = root_only_path;
  return s;
}

// One running keyboard without a port is enough, even if another has its own; with no keyboard
// running the answer is false.
bool keyboard_without_port(const DriverSystem& system) {
  for (const auto& d : running_keyboards(system))
    if (ttys_of(d).empty()) return true;
  return false;
}

// A keyboard with no ports adds nothing to this answer. With the default folder, a port named
// ttyACM0 is tested as /dev/ttyACM0.
bool keyboard_port_closed(const DriverSystem& system) {
  for (const auto& d : running_keyboards(system))
    for (const auto& t : ttys_of(d))
      if (!system.can_open(system.dev / t)) return true;
  return false;
}

bool keyboard_port_unusable(const DriverSystem& system) {
  return keyboard_without_port(system) || keyboard_port_closed(system);
}

HelperOutcome run_device_helper(const DriverSystem& system) {
  std::error_code ec;
  // The error_code form answers false instead of throwing when the path cannot be read, so that
  // case ends as a missing helper too.
  if (!fs::is_regular_file(system.helper, ec))
    return {false, std::string(kDeviceHelperMissing) + " (" + system.helper.string() + ")", true};
  // pkexec runs it as root: a helper that this user (or anyone but root) could replace would hand
  // the administrator's consent to whatever was put there.
  if (!system.root_only(system.helper))
    return {false, "The device helper may be changed by users other than root; refusing to run it (" +
                       system.helper.string() + ")"};
  const auto pkexec = system.find_tool("pkexec");
  if (!pkexec) return {false, "pkexec is not installed"};
  const auto r = system.run(*pkexec, {system.helper.string(), "install-device-access"});
  if (!r) return {false, r.error()};
  // 126 and 127 are pkexec's own codes for a dismissed prompt and a missing authorization; the
  // cases from 10 to 12 are read as the helper's.
  switch (r->exit_code) {
    case 0:
      return {true, "elevation-requested"};
    case 126:
      return {false, "The permission prompt was dismissed"};
    case 127:
      return {false, "Not authorized: no permission prompt could be shown, or it was refused"};
    case 10:
      return {false, "The device helper could not write the udev rule"};
    case 11:
      return {false, "The device helper could not load the cdc_acm driver"};
    case 12:
      return {false, "The device helper could not replay the keyboard's udev events"};
    default:
      return {false, "The device helper failed with exit code " + std::to_string(r->exit_code)};
  }
}

namespace {

std::string advice_text(const KeyboardAccess& access) {
  std::string out = "What to do:\n";
  for (const auto& a : access_advice(access)) out += "- " + a + "\n";
  return out;
}

}  // namespace

// The description and the advice come from one reading, so they cannot contradict each other if
// the keyboard is unplugged meanwhile.
std::string port_report(const DriverSystem& system) {
  const auto access = read_keyboard_access(system);
  return describe_access(access) + advice_text(access);
}

PortRepair repair_port_access(const DriverSystem& system) {
  // Taken before the helper runs, as the later comparison needs the state it started from.
  const auto before = read_keyboard_access(system);
  std::string changed;
  if (!keyboard_port_unusable(system)) {
    changed = "- Nothing: no port of a running keyboard is missing or closed to you.\n";
  } else {
    const auto outcome = run_device_helper(system);
    if (outcome.helper_missing) return {true, outcome.text};
    if (!outcome.ok) {
      changed = "- Nothing: " + outcome.text + ".\n";
    } else {
      const auto after = read_keyboard_access(system);
      auto changes = access_changes(before, after);
      if (changes.empty())
        changes.push_back(
            "Rewrote the udev rule, reloaded udev and replayed the keyboard's events; nothing "
            "else differs from before.");
      for (const auto& c : changes) changed += "- " + c + "\n";
      return {false, "Found:\n" + describe_access(before) + "Changed:\n" + changed + "Now:\n" + describe_access(after) +
                         advice_text(after)};
    }
  }
  // Reached when no repair was needed or the helper did not succeed; the advice then rests on the
  // first reading.
  return {false, "Found:\n" + describe_access(before) + "Changed:\n" + changed + advice_text(before)};
}

Json serial_driver_issue() { return keyboard_without_port(system_driver_system()); }
Json serial_repair_needed() { return keyboard_port_closed(system_driver_system()); }

Task<Json> install_usbser_driver(Runtime& runtime) {
  // The helper waits for the user to answer the prompt, so it runs as a blocking job and the
  // coroutine is suspended meanwhile.
  auto job = [] { return run_device_helper(system_driver_system()); };
  const auto outcome = co_await runtime.blocking(std::move(job));
  if (!outcome.ok) throw CommandFailure(outcome.text);
  co_return Json(outcome.text);
}

Task<Json> serial_repair_ghosts(Runtime& runtime) {
  const auto folder = platform::data_folder();
  if (!folder) throw CommandFailure(std::string("无法定位 APPDATA"));
  // The folder is copied into the job, and failures travel back as values that are thrown once the
  // coroutine resumes.
  auto job = [folder = *folder]() -> Expected<std::string, Json> {
    const auto repair = folder / "repair";
    std::error_code ec;
    fs::create_directories(repair, ec);
    // Checked before the repair, so no permission prompt appears when there is no folder for the
    // report.
    if (ec) return unexpected(Json(ec.message()));
    auto outcome = repair_port_access(system_driver_system());
    if (outcome.helper_missing) return unexpected(Json(outcome.report));
    // Kept beside the reports of earlier runs, as a user may send it along with a question.
    std::ofstream(repair / report_file_name()) << outcome.report;
    return outcome.report;
  };
  auto result = co_await runtime.blocking(std::move(job));
  if (!result) throw CommandFailure(result.error());
  co_return Json(*result);
}

}  // namespace dv
