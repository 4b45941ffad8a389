#pragma once
// The system's serial ports and what their USB parents say about them, read from sysfs without
// opening any port (opening a tty raises its modem lines and resets many boards).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::platform {

struct UsbPortInfo {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> product;        // the device's product text
  std::optional<unsigned> interface_number;  // USB interface of the port (bInterfaceNumber)
};

struct SerialPortInfo {
  std::string name;                // device path, e.g. /dev/ttyACM0
  std::optional<UsbPortInfo> usb;  // absent for ports of other buses
  bool bluetooth = false;          // an RFCOMM port
};

struct SerialDiscoveryRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
};

// The ports under <sysfs>/class/tty that stand for real hardware, sorted by name: ttys with a
// device behind them (legacy ttyS ports only when a UART was detected), and RFCOMM ports.
// Throws std::filesystem::filesystem_error when the tty class cannot be read.
std::vector<SerialPortInfo> list_serial_ports(const SerialDiscoveryRoots& roots = {});

}  // namespace dv::platform
