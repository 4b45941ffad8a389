#include "platform/serial_discovery.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace dv::platform {
namespace fs = std::filesystem;
namespace {

// First line of a sysfs attribute, without its line end; nullopt when it cannot be read.
std::optional<std::string> attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<unsigned long> hex_attribute(const fs::path& file) {
  const auto text = attribute(file);
  if (!text || text->empty() || text->size() > 8) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isxdigit(c); })) return std::nullopt;
  return std::stoul(*text, nullptr, 16);
}

// The USB device and interface above a tty's device folder: for ttyACM the device folder is the
// interface itself; for ttyUSB it is a port folder below the interface.
std::optional<UsbPortInfo> usb_parent(const fs::path& device, const fs::path& sysfs) {
  std::optional<unsigned> interface_number;
  fs::path p = device;
  for (int depth = 0; depth < 8 && p.has_relative_path() && p != sysfs; ++depth, p = p.parent_path()) {
    if (!interface_number) {
      if (auto n = hex_attribute(p / "bInterfaceNumber")) interface_number = static_cast<unsigned>(*n);
    }
    const auto vendor = hex_attribute(p / "idVendor");
    const auto product_id = hex_attribute(p / "idProduct");
    if (vendor && product_id) {
      UsbPortInfo info;
      info.vendor_id = static_cast<std::uint16_t>(*vendor);
      info.product_id = static_cast<std::uint16_t>(*product_id);
      info.product = attribute(p / "product");
      if (info.product && info.product->empty()) info.product.reset();
      info.interface_number = interface_number;
      return info;
    }
  }
  return std::nullopt;
}

// Orders ttyACM2 before ttyACM10.
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const auto na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      const auto ta = na.substr(std::min(na.find_first_not_of('0'), na.size()));
      const auto tb = nb.substr(std::min(nb.find_first_not_of('0'), nb.size()));
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports(const SerialDiscoveryRoots& roots) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(roots.sysfs / "class" / "tty"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end(), natural_less);

  std::vector<SerialPortInfo> ports;
  for (const auto& name : names) {
    const fs::path cls = roots.sysfs / "class" / "tty" / name;
    SerialPortInfo info;
    info.name = (roots.dev / name).string();
    if (name.rfind("rfcomm", 0) == 0) {
      info.bluetooth = true;
      ports.push_back(std::move(info));
      continue;
    }
    std::error_code ec;
    const fs::path device = fs::canonical(cls / "device", ec);
    if (ec) continue;  // virtual consoles, pty masters and the like
    // Legacy 8250 ports exist whether or not a UART is there; type 0 means none was found.
    if (name.rfind("ttyS", 0) == 0 && attribute(cls / "type").value_or("0") == "0") continue;
    info.usb = usb_parent(device, fs::weakly_canonical(roots.sysfs));
    ports.push_back(std::move(info));
  }
  return ports;
}

}  // namespace dv::platform
