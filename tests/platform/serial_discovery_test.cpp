/*
 * Checks how serial ports are listed from a sysfs tree, mostly against a small one built in a
 * temporary directory. A test first writes USB device and interface folders with their attribute
 * files, then adds class/tty entries whose device link points at them, and last passes the tree's
 * root and a /dev prefix to list_serial_ports. The result is compared by position, so the order of
 * the ports is part of what is checked. One test lists the host's own tree instead.
 */
#include "platform/serial_discovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace dv::platform;

namespace {

// A small copy of the sysfs shape: class/tty/<name>/device links into devices/.
struct SysfsTree {
  dv::test::TempDir dir;
  fs::path root() const { return dir.path / "sys"; }

  // The value ends in a newline, as sysfs attributes do, so a reader that kept it would fail the
  // exact comparison of the product name.
  void attr(const fs::path& folder, const std::string& name, const std::string& value) const {
    fs::create_directories(folder);
    std::ofstream(folder / name) << value << "\n";
  }
  fs::path usb_device(const std::string& bus_port, const std::string& vid, const std::string& pid,
                      const std::string& product = "") const {
    const auto dev = root() / "devices/pci0000:00/0000:00:14.0/usb1" / bus_port;
    attr(dev, "idVendor", vid);
    attr(dev, "idProduct", pid);
    if (!product.empty()) attr(dev, "product", product);
    return dev;
  }
  fs::path interface(const fs::path& usb, const std::string& number) const {
    // stoi drops the padding for the folder name while the attribute keeps it: "03" under 1-2
    // gives the folder 1-2:1.3 with bInterfaceNumber 03.
    const auto itf = usb / (usb.filename().string() + ":1." + std::to_string(std::stoi(number)));
    attr(itf, "bInterfaceNumber", number);
    return itf;
  }
  void tty(const std::string& name, const std::optional<fs::path>& device) const {
    const auto cls = root() / "class/tty" / name;
    fs::create_directories(cls);
    // The class folder has to exist before the link can be made in it. With no device there is no
    // link, as for tty1 and rfcomm0.
    if (device) fs::create_directory_symlink(fs::relative(*device, cls), cls / "device");
  }
};

}  // namespace

TEST(SerialDiscovery, ReadsUsbIdsProductAndInterfaceOfEachPort) {
  SysfsTree t;
  const auto kb = t.usb_device("1-2", "1d50", "615e", "Orbek R.1 Keyboard");
  t.tty("ttyACM0", t.interface(kb, "00"));
  t.tty("ttyACM1", t.interface(kb, "03"));
  const auto ftdi = t.usb_device("1-3", "0403", "6001");
  const auto ftdi_itf = t.interface(ftdi, "00");
  fs::create_directories(ftdi_itf / "ttyUSB0");
  // This link ends one folder below the interface, unlike those of the ttyACM ports, so the ids
  // are found only by climbing a varying number of levels.
  t.tty("ttyUSB0", ftdi_itf / "ttyUSB0");
  const auto uart = t.root() / "devices/pnp0/00:01";
  fs::create_directories(uart);
  t.tty("ttyS0", uart);
  t.attr(t.root() / "class/tty/ttyS0", "type", "4");
  t.tty("ttyS1", uart);
  t.attr(t.root() / "class/tty/ttyS1", "type", "0");
  t.tty("tty1", std::nullopt);
  t.tty("rfcomm0", std::nullopt);

  const auto ports = list_serial_ports({t.root(), "/dev"});
  // Seven entries give five ports: ttyS1 with type 0 and tty1 without a device are dropped, while
  // rfcomm0 is listed although it has no device either.
  ASSERT_EQ(ports.size(), 5u);
  EXPECT_EQ(ports[0].name, "/dev/rfcomm0");
  EXPECT_TRUE(ports[0].bluetooth);
  EXPECT_FALSE(ports[0].usb);
  EXPECT_EQ(ports[1].name, "/dev/ttyACM0");
  ASSERT_TRUE(ports[1].usb);
  EXPECT_EQ(ports[1].usb->vendor_id, 0x1d50);
  EXPECT_EQ(ports[1].usb->product_id, 0x615e);
  EXPECT_EQ(ports[1].usb->product, "Orbek R.1 Keyboard");
  EXPECT_EQ(ports[1].usb->interface_number, 0u);
  EXPECT_EQ(ports[2].name, "/dev/ttyACM1");
  EXPECT_EQ(ports[2].usb->interface_number, 3u);
  EXPECT_EQ(ports[3].name, "/dev/ttyS0");
  EXPECT_FALSE(ports[3].usb);
  EXPECT_FALSE(ports[3].bluetooth);
  EXPECT_EQ(ports[4].name, "/dev/ttyUSB0");
  ASSERT_TRUE(ports[4].usb);
  EXPECT_EQ(ports[4].usb->vendor_id, 0x0403);
  EXPECT_FALSE(ports[4].usb->product);
  EXPECT_EQ(ports[4].usb->interface_number, 0u);
}

TEST(SerialDiscovery, OrdersNumbersNaturallyAndFailsWithoutTheTtyClass) {
  SysfsTree t;
  const auto kb = t.usb_device("1-2", "1d50", "615e");
  for (const char* n : {"ttyACM10", "ttyACM2", "ttyACM1"}) t.tty(n, t.interface(kb, "00"));
  const auto ports = list_serial_ports({t.root(), "/dev"});
  ASSERT_EQ(ports.size(), 3u);
  // Compared as plain text, ttyACM10 would come before ttyACM2; the digits have to be compared as
  // a number.
  EXPECT_EQ(ports[0].name, "/dev/ttyACM1");
  EXPECT_EQ(ports[1].name, "/dev/ttyACM2");
  EXPECT_EQ(ports[2].name, "/dev/ttyACM10");

  EXPECT_THROW(list_serial_ports({t.dir.path / "nothing", "/dev"}), fs::filesystem_error);
}

TEST(SerialDiscovery, ReadsThisMachinesTree) {
  // Whatever the host has, listing it must not throw and must name device paths.
  for (const auto& p : list_serial_ports()) EXPECT_EQ(p.name.rfind("/dev/", 0), 0u) << p.name;
}
