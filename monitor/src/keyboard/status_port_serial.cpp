// The status port on the platform's serial ports: candidates from sysfs, exclusive raw opens.
#include <cstdint>
#include <cstdlib>

#include "keyboard/status_port.hpp"
#include "platform/serial_discovery.hpp"
#include "platform/serial_port.hpp"

namespace dv::monitor {
namespace {

// Both ids must match for a port to count as the keyboard.
constexpr std::uint16_t kKeyboardVendor = 0x1D50;
constexpr std::uint16_t kKeyboardProduct = 0x615E;
constexpr unsigned kStatusInterface = 0;
constexpr unsigned kBaud = 115200;

// p.usb is tested first, because a port without USB data has no ids to compare.
bool is_keyboard(const platform::SerialPortInfo& p) {
  return p.usb && p.usb->vendor_id == kKeyboardVendor && p.usb->product_id == kKeyboardProduct;
}

class SerialLink final : public StatusLink {
 public:
  SerialLink(platform::SerialPort port, Millis write_timeout) : port_(std::move(port)), write_timeout_(write_timeout) {
    port_.raise_modem_lines();
  }

  // Collects what has already arrived without waiting: reads with a zero timeout repeat until one
  // returns 0 bytes. With 1500 bytes waiting, the buffer forces at least two reads before the
  // empty one. If a later read fails, the exception drops the text gathered earlier in the same
  // call.
  std::string read_available() override {
    std::string out;
    std::uint8_t buf[1024];
    for (;;) {
      auto r = port_.read(buf, Millis(0));
      if (!r) throw PortError(r.error().description);
      const size_t n = *r;
      if (n == 0) return out;
      out.append(reinterpret_cast<const char*>(buf), n);
    }
  }

  void write(std::string_view text) override {
    const auto r = port_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, write_timeout_);
    if (!r) throw PortError(r.error().description);
  }

  int descriptor() const override { return port_.native_handle(); }

 private:
  platform::SerialPort port_;
  Millis write_timeout_;
};

class SerialDriver final : public StatusPortDriver {
 public:
  explicit SerialDriver(SysfsRoots roots) : roots_(std::move(roots)) {}

  std::vector<std::string> candidates() override {
    std::vector<std::string> out;
    for (const auto& p : platform::list_serial_ports({roots_.sysfs, roots_.dev})) {
      if (!is_keyboard(p)) continue;
      // is_keyboard has just shown that p.usb is set, so it can be dereferenced here.
      if (p.usb->interface_number != kStatusInterface) continue;  // never the configuration interface
      out.push_back(p.name);
    }
    return out;
  }

  // A failed open is thrown as PortError, like the link's own failures, so a returned link is
  // never null. The port moves into the link, which then owns it.
  std::unique_ptr<StatusLink> open(const std::string& name, Millis write_timeout) override {
    auto r = platform::open_serial_port(name, kBaud);
    if (!r) throw PortError(r.error().description);
    return std::make_unique<SerialLink>(std::move(*r), write_timeout);
  }

 private:
  SysfsRoots roots_;
};

}  // namespace

// With the variable set to /tmp/x the roots are /tmp/x/sys and /tmp/x/dev. Unset and empty both
// give a default SysfsRoots.
SysfsRoots device_roots_from_environment() {
  const char* root = std::getenv("DV_MONITOR_DEVICE_ROOT");
  if (!root || !*root) return {};
  return {std::filesystem::path(root) / "sys", std::filesystem::path(root) / "dev"};
}

// Looks only at the USB ids, not at the interface number, so it can be true while candidates() has
// nothing to offer.
bool keyboard_serial_port_present(const SysfsRoots& roots) {
  try {
    for (const auto& p : platform::list_serial_ports({roots.sysfs, roots.dev}))
      if (is_keyboard(p)) return true;
  } catch (const std::exception&) {
    // Unreadable device folders count as no keyboard; the next search looks again.
  }
  return false;
}

std::unique_ptr<StatusPortDriver> system_status_ports(SysfsRoots roots) {
  return std::make_unique<SerialDriver>(std::move(roots));
}

}  // namespace dv::monitor
