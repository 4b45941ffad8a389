/*
 * Gathers the facts that decide whether this user can open the keyboard's serial ports, and turns
 * them into text. read_keyboard_access takes one snapshot from sysfs, the device nodes, the
 * process list and the user's groups. The other public functions work on snapshots alone: one
 * reports the facts, one derives advice, and one compares a reading from before a repair with one
 * from after. The paths come from DriverSystem, so a reading can be pointed at another directory
 * tree.
 */
#include "transport/serial/port_access.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace dv {
namespace fs = std::filesystem;
namespace {

constexpr std::uint16_t kVendor = 0x1D50;
constexpr std::uint16_t kProduct = 0x615E;
constexpr const char* kRuleFile = "70-dorvalink-keyboard.rules";

// An id without an account entry is shown as its number. The name is copied at once because
// getpwuid's record may be overwritten by a later call.
std::string name_of_user(uid_t uid) {
  if (const auto* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string name_of_group(gid_t gid) {
  if (const auto* gr = ::getgrgid(gid)) return gr->gr_name;
  return std::to_string(gid);
}

// The first getgroups call only asks for the count, and the second fills the list and trims it to
// what was returned. A failure gives -1, which max turns into an empty list. getgroups need not
// include the primary group, so that is put in front; a group reported by both appears twice.
std::vector<gid_t> own_groups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
  groups.insert(groups.begin(), ::getgid());
  return groups;
}

// Takes three bits each for owner, group and others, from the top down. For 0660 the digits are 6,
// 6 and 0, and 6 has the bits 4 and 2 but not 1, which gives "rw-rw----". File type and special
// bits are ignored.
std::string mode_text(mode_t mode) {
  std::string s;
  for (int shift : {6, 3, 0}) {
    s += (mode >> shift) & 4 ? 'r' : '-';
    s += (mode >> shift) & 2 ? 'w' : '-';
    s += (mode >> shift) & 1 ? 'x' : '-';
  }
  return s;
}

// Process directories are those with all-digit names. A process that ends during the walk just
// yields no line, and an unreadable proc directory counts as not running. Linux cuts comm to 15
// characters, so a longer name would never match.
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

// The pointer refers into the given reading, so it must not outlive it or a change to its ports.
// Null means the path was not listed.
const PortNode* find_node(const KeyboardAccess& access, const fs::path& node) {
  for (const auto& p : access.ports)
    if (p.node == node) return &p;
  return nullptr;
}

}  // namespace

KeyboardAccess read_keyboard_access(const DriverSystem& system) {
  KeyboardAccess a;
  a.devices = platform::usb_devices_with_ids(kVendor, kProduct, system.sysfs);
  a.driver_loaded = platform::kernel_module_present("cdc_acm", system.sysfs);
  a.rule = system.udev_rules / kRuleFile;
  std::error_code ec;
  a.rule_installed = fs::exists(a.rule, ec);
  a.modem_manager = process_running(system.proc, "ModemManager");
  const auto groups = own_groups();
  for (auto g : groups) a.groups.push_back(name_of_group(g));
  for (const auto& d : a.devices)
    for (const auto& i : d.interfaces)
      for (const auto& t : i.ttys) {
        PortNode p;
        p.node = system.dev / t;
        struct stat st {};
        // When stat fails the node keeps its defaults, so a port that sysfs names but /dev lacks
        // is recorded as missing and not usable.
        if (::stat(p.node.c_str(), &st) == 0) {
          p.present = true;
          p.owner = name_of_user(st.st_uid);
          p.group = name_of_group(st.st_gid);
          p.mode = mode_text(st.st_mode);
          // Whether the port can be opened is asked separately from group membership, since access
          // can also come from ownership or an access control list.
          p.usable = system.can_open(p.node);
          p.own_group = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
        }
        a.ports.push_back(std::move(p));
      }
  return a;
}

std::string describe_access(const KeyboardAccess& a) {
  std::ostringstream out;
  out << "Dorvalink keyboard (USB 1d50:615e): ";
  if (a.devices.empty()) out << "not found\n";
  for (const auto& d : a.devices) {
    out << "found as " << d.name << (d.configured ? ", running" : ", not running") << "\n";
    for (const auto& i : d.interfaces) {
      out << "  interface " << i.number << ": driver " << i.driver.value_or("(none)");
      if (!i.ttys.empty()) out << ", port";
      for (const auto& t : i.ttys) out << " " << t;
      out << "\n";
    }
  }
  for (const auto& p : a.ports) {
    if (!p.present) {
      out << "  " << p.node.string() << ": missing\n";
      continue;
    }
    out << "  " << p.node.string() << ": owner " << p.owner << ", group " << p.group << ", mode " << p.mode
        << ", you can open it: " << (p.usable ? "yes" : "no") << "\n";
  }
  out << "Serial driver cdc_acm: " << (a.driver_loaded ? "loaded" : "not loaded") << "\n";
  out << "ModemManager: " << (a.modem_manager ? "running" : "not running") << "\n";
  out << "Your groups:";
  for (const auto& g : a.groups) out << " " << g;
  out << "\n";
  out << "udev rule " << a.rule.string() << ": " << (a.rule_installed ? "installed" : "not installed") << "\n";
  return out.str();
}

std::vector<std::string> access_advice(const KeyboardAccess& a) {
  std::vector<std::string> advice;
  if (a.devices.empty())
    advice.push_back("Plug the keyboard in with a data cable (a charging-only cable shows no device), then rescan.");
  bool no_port = false;
  for (const auto& d : a.devices) {
    if (!d.configured)
      advice.push_back("The keyboard is not running: unplug it, wait five seconds and plug it in again.");
    bool has_tty = false;
    for (const auto& i : d.interfaces) has_tty = has_tty || !i.ttys.empty();
    // A keyboard that is not running has no ports to expect, so it gets the replug advice without
    // the driver advice as well.
    if (d.configured && !has_tty) no_port = true;
  }
  bool port_closed = false;
  for (const auto& p : a.ports) {
    if (p.usable) continue;
    // A missing port also counts as closed, but it has no known group, so the group advice below
    // needs a present one.
    port_closed = true;
    if (p.present && !p.own_group)
      advice.push_back("Add yourself to the group " + p.group + " (sudo usermod -aG " + p.group +
                       " $USER) and log in again, or use \"Repair port access (admin)\".");
  }
  if (no_port)
    advice.push_back(a.driver_loaded
                         ? "The keyboard has no serial port: unplug and replug it; if that does not help, use "
                           "\"Install driver (admin)\"."
                         : "The serial driver is not loaded: use \"Install driver (admin)\".");
  // The two rule messages exclude each other. For a present port with mode rw-rw----, whose group
  // the user is not in, the group advice comes first, followed by the package advice without the
  // rule or the seat advice with it.
  if (port_closed && !a.rule_installed)
    advice.push_back("Install the Dorvalink Studio package: its udev rule (" + a.rule.string() +
                     ") lets the user at this seat open the keyboard's ports.");
  if (port_closed && a.rule_installed)
    advice.push_back(
        "The udev rule lets only the user at this computer's active seat open the ports: log in at "
        "this computer (not remotely), or join the port's group as above.");
  if (a.modem_manager && !a.rule_installed)
    advice.push_back(
        "ModemManager may hold the ports for a while after plug-in; the package's udev rule tells it to leave the "
        "keyboard alone.");
  // Reached with no advice only when nothing above found a problem. Without a keyboard the first
  // message has already been added.
  if (advice.empty() && !a.devices.empty()) advice.push_back("The keyboard's ports look usable: rescan the ports.");
  return advice;
}

// Ports are matched by node path. A port that was not present before only "came up": the two
// comparisons after it need an earlier present node. Of those, becoming usable takes precedence
// and already names the new mode and group, so one port does not get both sentences.
std::vector<std::string> access_changes(const KeyboardAccess& before, const KeyboardAccess& after) {
  std::vector<std::string> changes;
  if (!before.rule_installed && after.rule_installed)
    changes.push_back("Installed the udev rule " + after.rule.string() +
                      ": the user at this seat may open the keyboard's ports, and ModemManager leaves them alone.");
  if (!before.driver_loaded && after.driver_loaded) changes.push_back("Loaded the serial driver cdc_acm.");
  for (const auto& p : after.ports) {
    const auto* was = find_node(before, p.node);
    if (p.present && (!was || !was->present)) changes.push_back(p.node.string() + " came up.");
    if (p.usable && was && was->present && !was->usable)
      changes.push_back(p.node.string() + ": you can open it now (mode " + p.mode + ", group " + p.group + ").");
    else if (p.present && was && was->present && (was->mode != p.mode || was->group != p.group))
      changes.push_back(p.node.string() + ": group " + was->group + " → " + p.group + ", mode " + was->mode + " → " +
                        p.mode + ".");
  }
  // Going away means that the later reading has no entry at all for the path.
  for (const auto& p : before.ports)
    if (p.present && !find_node(after, p.node)) changes.push_back(p.node.string() + " went away.");
  return changes;
}

}  // namespace dv
