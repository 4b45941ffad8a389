/*
 * Finds USB devices by vendor and product id from small attribute files below a sysfs root, and
 * checks there for a kernel module's folder. For each match the device directory is listed a
 * second time to gather its interfaces. An attribute that cannot be read becomes an empty
 * optional, not an error. Results are sorted because directory order is unspecified.
 */
#include "platform/usb_devices.hpp"

#include <algorithm>
#include <fstream>

namespace dv::platform {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The whole text must parse as base 16: "2341" gives 0x2341, while "12zz" stops after two
// characters and gives nothing.
std::optional<unsigned long> hex_value(const fs::path& file) {
  const auto text = first_line(file);
  if (!text || text->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const auto v = std::stoul(*text, &used, 16);
    if (used != text->size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<UsbDevice> usb_devices_with_ids(std::uint16_t vendor_id, std::uint16_t product_id, const fs::path& sysfs) {
  std::vector<UsbDevice> out;
  std::error_code ec;
  const auto root = sysfs / "bus" / "usb" / "devices";
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const auto dir = entry.path();
    // An empty optional never equals an id, so entries without these files, such as the interface
    // folders, are skipped.
    if (hex_value(dir / "idVendor") != vendor_id || hex_value(dir / "idProduct") != product_id) continue;
    UsbDevice device;
    device.name = dir.filename().string();
    device.product = first_line(dir / "product");
    const auto config = first_line(dir / "bConfigurationValue");
    device.configured = config && !config->empty();
    // Its interfaces are the entries "<name>:<config>.<n>" beside it.
    for (const auto& sibling : fs::directory_iterator(root, ec)) {
      const auto iname = sibling.path().filename().string();
      // The colon keeps device "1-1" from claiming "1-1.2:1.0", which belongs to the device
      // "1-1.2" behind it.
      if (!iname.starts_with(device.name + ":")) continue;
      UsbInterface iface;
      iface.number = static_cast<unsigned>(hex_value(sibling.path() / "bInterfaceNumber").value_or(0));
      std::error_code lec;
      // The link's last path component is the driver's name; when the link cannot be read, the
      // driver is left unset.
      const auto driver = fs::read_symlink(sibling.path() / "driver", lec);
      if (!lec) iface.driver = driver.filename().string();
      for (const auto& tty : fs::directory_iterator(sibling.path() / "tty", lec))
        iface.ttys.push_back(tty.path().filename().string());
      std::sort(iface.ttys.begin(), iface.ttys.end());
      device.interfaces.push_back(std::move(iface));
    }
    std::sort(device.interfaces.begin(), device.interfaces.end(),
              [](const UsbInterface& a, const UsbInterface& b) { return a.number < b.number; });
    out.push_back(std::move(device));
  }
  std::sort(out.begin(), out.end(), [](const UsbDevice& a, const UsbDevice& b) { return a.name < b.name; });
  return out;
}

bool kernel_module_present(const std::string& name, const fs::path& sysfs) {
  std::error_code ec;
  return fs::exists(sysfs / "module" / name, ec);
}

}  // namespace dv::platform
