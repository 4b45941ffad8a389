#pragma once
// USB devices as the kernel sees them (sysfs): which driver took each interface and which serial
// ports it made, without opening anything.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::platform {

struct UsbInterface {
  unsigned number = 0;                // bInterfaceNumber
  std::optional<std::string> driver;  // the bound driver's name, e.g. "cdc_acm"
  std::vector<std::string> ttys;      // ports it made, e.g. "ttyACM1"
};

struct UsbDevice {
  std::string name;  // the kernel's name for it, e.g. "1-2"
  std::optional<std::string> product;
  bool configured = false;  // the kernel set a configuration: the device is running
  std::vector<UsbInterface> interfaces;
};

// Every USB device with these ids under <sysfs>/bus/usb/devices, sorted by name; empty when the
// tree cannot be read.
std::vector<UsbDevice> usb_devices_with_ids(std::uint16_t vendor_id, std::uint16_t product_id,
                                            const std::filesystem::path& sysfs = "/sys");

// Whether the kernel module `name` is loaded (or built in).
bool kernel_module_present(const std::string& name, const std::filesystem::path& sysfs = "/sys");

}  // namespace dv::platform
