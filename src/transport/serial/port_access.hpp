#pragma once
// What stands between this user and the keyboard's serial ports, read without opening anything: the
// keyboard and its interfaces, each port's owner, group and mode, the serial driver, the udev rule,
// ModemManager and this user's groups. Two readings, before and after a repair, tell what it changed.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/usb_devices.hpp"
#include "transport/serial/serial_driver.hpp"

namespace dv {

struct PortNode {
  std::filesystem::path node;  // e.g. /dev/ttyACM1
  bool present = false;
  std::string owner, group, mode;  // mode as "rw-rw----"
  bool usable = false;             // this user may read and write it
  bool own_group = false;          // this user is in its group
};

struct KeyboardAccess {
  std::vector<platform::UsbDevice> devices;
  std::vector<PortNode> ports;
  bool driver_loaded = false;
  bool rule_installed = false;
  bool modem_manager = false;
  std::filesystem::path rule;
  std::vector<std::string> groups;  // this user's, by name
};

KeyboardAccess read_keyboard_access(const DriverSystem& system);

// One line per fact, as the report shows them.
std::string describe_access(const KeyboardAccess& access);
// What the user can do next, one sentence each.
std::vector<std::string> access_advice(const KeyboardAccess& access);
// What differs between two readings, one sentence each.
std::vector<std::string> access_changes(const KeyboardAccess& before, const KeyboardAccess& after);

}  // namespace dv
