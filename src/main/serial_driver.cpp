/*
 * Finds out why a USB keyboard's serial ports cannot be used, and sets up access to them. Two
 * checks answer yes or no, a helper started through pkexec installs the access, and a text report
 * lists findings and advice. These share a DriverSystem, which carries the folders to look in and
 * the calls to make; the commands at the end build a new one for each use. The install and report
 * commands work in runtime.blocking jobs, whose failures come back as values and are thrown only
 * after the co_await.
 */
#include "main/serial_driver.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "main/command_failure.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_tools.hpp"
#include "platform/usb_devices.hpp"

namespace dv {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kVendor = 0x1D50;
constexpr std::uint16_t kProduct = 0x615E;
constexpr const char* kRuleFile = "70-dorvalink-keyboard.rules";

// Devices that are not configured are dropped, so a keyboard that is plugged in but not running
// does not make either check report a problem. port_report does its own lookup, because it lists
// those too.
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

// Checks the file and then each folder above it: for /usr/lib/x that is x, /usr/lib, /usr and /.
// Whoever can write to a folder can replace what lies in it, so checking the file alone would not
// do. lstat looks at a symbolic link itself; Linux gives links mode 0777, so a path through one is
// refused.
bool root_only_path(const fs::path& file) {
  for (fs::path p = file;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return false;
    if (p == p.root_path() || !p.has_parent_path()) return true;
  }
}

std::string name_of_user(uid_t uid) {
  if (const auto* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string name_of_group(gid_t gid) {
  if (const auto* gr = ::getgrgid(gid)) return gr->gr_name;
  return std::to_string(gid);
}

// The first getgroups call asks only for the count, the second fills the list; a failure (-1)
// becomes an empty list. The real group is put in front because getgroups need not include it, so
// it may appear twice.
std::vector<gid_t> own_groups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
  groups.insert(groups.begin(), ::getgid());
  return groups;
}

// Handles owner, group and others in turn: 0660 gives "rw-rw----". File type and set-ID bits are
// left out.
std::string mode_text(mode_t mode) {
  std::string s;
  for (int shift : {6, 3, 0}) {
    s += (mode >> shift) & 4 ? 'r' : '-';
    s += (mode >> shift) & 2 ? 'w' : '-';
    s += (mode >> shift) & 1 ? 'x' : '-';
  }
  return s;
}

// Folders with all-digit names are processes. One that ends during the scan merely fails to read
// and is passed over. Linux cuts comm to 15 characters, so a longer name would never match.
bool process_running(const fs::path& proc, const std::string& comm) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc, ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "comm");
    std::string line;
    if (std::getline(in, line) && line == comm) return true;
  }
  return false;
}

// "<prefix>repair_zmk_com-<ns since the epoch><pid>.log", both in lower-case hexadecimal.
std::string report_file_name() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::ostringstream tag;
  tag << std::hex << std::max<long long>(0, ns.count()) << static_cast<unsigned>(::getpid());
  return "repair_zmk_com-" + tag.str() + ".log";
}

}  // namespace

DriverSystem system_driver_system() {
  DriverSystem s;
  s.find_tool = platform::find_system_tool;
  s.run = platform::run_and_wait;
  // Asks about access without opening the port, so a port in use is not disturbed. access() judges
  // by the real user ID.
  s.can_open = [](const fs::path& p) { return ::access(p.c_str(), R_OK | W_OK) == 0; };
  s.root_only = root_only_path;
  return s;
}

bool keyboard_without_port(const DriverSystem& system) {
  for (const auto& d : running_keyboards(system))
    if (ttys_of(d).empty()) return true;
  return false;
}

bool keyboard_port_unusable(const DriverSystem& system) {
  for (const auto& d : running_keyboards(system)) {
    const auto ttys = ttys_of(d);
    if (ttys.empty()) return true;
    for (const auto& t : ttys)
      if (!system.can_open(system.dev / t)) return true;
  }
  return false;
}

// The checks run from cheapest to the prompt itself, so the user is not asked for consent when the
// helper is absent or unsuitable. On success the text is the value that install_usbser_driver
// returns to its caller; otherwise it is the error message.
HelperOutcome run_device_helper(const DriverSystem& system) {
  std::error_code ec;
  if (!fs::is_regular_file(system.helper, ec))
    return {false, "The device helper is not installed (" + system.helper.string() + ")"};
  // pkexec runs it as root: a helper that this user (or anyone but root) could replace would hand
  // the administrator's consent to whatever was put there.
  if (!system.root_only(system.helper))
    return {false, "The device helper may be changed by users other than root; refusing to run it (" +
                       system.helper.string() + ")"};
  const auto pkexec = system.find_tool("pkexec");
  if (!pkexec) return {false, "pkexec is not installed"};
  const auto r = system.run(*pkexec, {system.helper.string(), "install-device-access"});
  if (const auto* e = std::get_if<std::string>(&r)) return {false, *e};
  // Codes 126 and 127 are pkexec's own, for a dismissed prompt and for missing authorisation; 10
  // to 12 are read as the helper's.
  switch (std::get<platform::ProcessExit>(r).code) {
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
      return {false, "The device helper could not reload udev"};
    default:
      return {false,
              "The device helper failed with exit code " + std::to_string(std::get<platform::ProcessExit>(r).code)};
  }
}

// Findings are written as they are made, while advice collects in a list and is printed last.
// Several causes can thus each add a line, in the order they were found.
std::string port_report(const DriverSystem& system) {
  std::ostringstream out;
  std::vector<std::string> advice;
  const auto devices = platform::usb_devices_with_ids(kVendor, kProduct, system.sysfs);
  const bool driver_loaded = platform::kernel_module_present("cdc_acm", system.sysfs);
  std::error_code ec;
  const bool rule_installed = fs::exists(system.udev_rules / kRuleFile, ec);
  const bool modem_manager = process_running(system.proc, "ModemManager");
  const auto groups = own_groups();

  out << "Dorvalink keyboard (USB 1d50:615e): ";
  if (devices.empty()) {
    out << "not found\n";
    advice.push_back("Plug the keyboard in with a data cable (a charging-only cable shows no device), then rescan.");
  }
  bool port_closed = false;
  bool no_port = false;
  for (const auto& d : devices) {
    out << "found as " << d.name << (d.configured ? ", running" : ", not running") << "\n";
    if (!d.configured)
      advice.push_back("The keyboard is not running: unplug it, wait five seconds and plug it in again.");
    for (const auto& i : d.interfaces) {
      out << "  interface " << i.number << ": driver " << i.driver.value_or("(none)");
      if (!i.ttys.empty()) out << ", port";
      for (const auto& t : i.ttys) out << " " << t;
      out << "\n";
    }
    const auto ttys = ttys_of(d);
    // A keyboard that is not running is left out here: it has already been given the advice to
    // replug it.
    if (d.configured && ttys.empty()) no_port = true;
    for (const auto& t : ttys) {
      const auto node = system.dev / t;
      struct stat st {};
      if (::stat(node.c_str(), &st) != 0) {
        out << "  " << node.string() << ": missing\n";
        port_closed = true;
        continue;
      }
      const bool usable = system.can_open(node);
      out << "  " << node.string() << ": owner " << name_of_user(st.st_uid) << ", group " << name_of_group(st.st_gid)
          << ", mode " << mode_text(st.st_mode) << ", you can open it: " << (usable ? "yes" : "no") << "\n";
      if (usable) continue;
      port_closed = true;
      // These are the groups of this process, fixed at login. A user added to the group since then
      // still gets this advice, which is why it says to log in again.
      if (std::find(groups.begin(), groups.end(), st.st_gid) == groups.end())
        advice.push_back("Add yourself to the group " + name_of_group(st.st_gid) + " (sudo usermod -aG " +
                         name_of_group(st.st_gid) + " $USER) and log in again, or use \"Install driver (admin)\".");
    }
  }
  out << "Serial driver cdc_acm: " << (driver_loaded ? "loaded" : "not loaded") << "\n";
  out << "ModemManager: " << (modem_manager ? "running" : "not running") << "\n";
  out << "Your groups:";
  for (auto g : groups) out << " " << name_of_group(g);
  out << "\n";
  out << "udev rule " << (system.udev_rules / kRuleFile).string() << ": "
      << (rule_installed ? "installed" : "not installed") << "\n";

  if (no_port)
    advice.push_back(driver_loaded
                         ? "The keyboard has no serial port: unplug and replug it; if that does not help, use "
                           "\"Install driver (admin)\"."
                         : "The serial driver is not loaded: use \"Install driver (admin)\".");
  if (port_closed && !rule_installed)
    advice.push_back("Use \"Install driver (admin)\": it lets the user at this seat open the keyboard's ports.");
  if (modem_manager && !rule_installed)
    advice.push_back(
        "ModemManager may hold the ports for a while after plug-in; \"Install driver (admin)\" tells it to "
        "leave the keyboard alone.");
  if (advice.empty() && !devices.empty()) advice.push_back("The keyboard's ports look usable: rescan the ports.");
  out << "What to do:\n";
  for (const auto& a : advice) out << "- " << a << "\n";
  return out.str();
}

Json serial_driver_issue() { return keyboard_without_port(system_driver_system()); }
Json serial_repair_needed() { return keyboard_port_unusable(system_driver_system()); }

Task<Json> install_usbser_driver(Runtime& runtime) {
  auto job = [] { return run_device_helper(system_driver_system()); };
  // The helper run lasts until the user answers the prompt, so it is awaited as a blocking job.
  const auto outcome = co_await runtime.blocking(std::move(job));
  if (!outcome.ok) throw CommandFailure(outcome.text);
  co_return Json(outcome.text);
}

Task<Json> serial_repair_ghosts(Runtime& runtime) {
  const auto folder = platform::data_folder();
  if (!folder) throw CommandFailure(std::string("无法定位 APPDATA"));
  // The variant's type tells the outcomes apart: a string is the finished report, a Json is the
  // error message. Only a failure to create the folder ends the job early.
  auto job = [folder = *folder]() -> std::variant<std::string, Json> {
    const auto repair = folder / "repair";
    std::error_code ec;
    fs::create_directories(repair, ec);
    if (ec) return Json(ec.message());
    auto report = port_report(system_driver_system());
    // Kept beside the reports of earlier runs, as a user may send it along with a question.
    std::ofstream(repair / report_file_name()) << report;
    // The report is returned whether or not its file could be written, since the stream's state is
    // not checked.
    return report;
  };
  auto result = co_await runtime.blocking(std::move(job));
  if (auto* failure = std::get_if<Json>(&result)) throw CommandFailure(*failure);
  co_return Json(std::get<std::string>(result));
}

}  // namespace dv
