// The simulator's Bluetooth mode: the keyboard appears on a fake BlueZ (on the bus named by
// DBUS_SYSTEM_BUS_ADDRESS) as a connected, paired device with its studio service, its monitor status
// service and the Device Information service. The studio characteristic carries the same framed RPC
// as the pty: writes reach the keyboard as bytes, its answers leave as notifications cut to the
// attribute size. The monitor characteristic takes status lines and gives key and layer lines.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fake_bluez.hpp"

namespace sim {

struct BleOptions {
  std::string bus_address;
  std::uint16_t mtu = 247;
};

class BleCarrier {
 public:
  explicit BleCarrier(BleOptions options);
  ~BleCarrier();

  // The keyboard's end of a new byte stream; the device is connected while it is open.
  int open(std::string& announce);
  // "key <n>", "layer <n>", "ble-disconnect", "ble-connect", "ble-off", "ble-on", "ble-mtu <n>".
  std::optional<std::string> command(const std::string& line);

 private:
  void pump(int fd);
  void on_write(const std::string& characteristic, const dv::fake_bluez::Bytes& value);

  BleOptions options_;
  std::unique_ptr<dv::fake_bluez::FakeBluez> fake_;
  std::string adapter_, device_, studio_, monitor_, firmware_;
  std::mutex mutex_;
  int carrier_fd_ = -1;          // our end of the stream (the pump reads it)
  std::string monitor_pending_;  // the next read of the monitor characteristic, once
  std::string monitor_partial_;  // a status line not yet ended
  std::atomic<std::size_t> notify_size_{244};
  std::thread pump_;
};

}  // namespace sim
