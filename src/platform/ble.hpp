#pragma once
// Bluetooth LE as a GATT client: the adapter, the devices the system knows, their services and
// characteristics, reads, writes with response and notifications.
//
// Every operation that asks the system waits at most the facility's call limit and then fails with
// the message "timed out", so no caller hangs on a stack that does not answer. Callbacks (values,
// connection and radio changes) run on the facility's own thread, in the order the system reported
// them; they must be short and must not call back into the facility. Destroying a Subscription
// stops its callbacks: none runs after the destructor has returned.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace dv::platform::ble {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// A failure of the facility: its own message (empty when a platform call failed or answered
// nothing) and the platform's error, if any.
struct BleError {
  std::string message;
  std::string source;
};

// "message (source)", or whichever of the two there is: the diagnostic form of an error.
std::string describe(const BleError& error);

// What an operation gives: its value (nothing for Result<void>) or the failure.
template <class T>
using Result = Expected<T, BleError>;

class Subscription {
 public:
  virtual ~Subscription() = default;
};
using SubscriptionPtr = std::unique_ptr<Subscription>;

struct CharacteristicProperties {
  bool read = false;
  bool write = false;
  bool notify = false;
  bool indicate = false;
};

class Characteristic {
 public:
  virtual ~Characteristic() = default;
  virtual std::string uuid() const = 0;
  virtual CharacteristicProperties properties() = 0;
  // The most bytes one write carries whole (the attribute MTU less its header, at most 512).
  virtual std::size_t max_write() = 0;
  // Reads the value from the device (not from a cache).
  virtual Result<Bytes> read() = 0;
  // Writes the value with a write request and waits for the device's response.
  virtual Result<void> write(std::span<const std::uint8_t> value) = 0;
  // Enables notifications (or indications when the characteristic offers only those; message
  // "characteristic does not support indications or notifications" when it offers neither).
  // `on_value` gets each value in arrival order; `on_end` runs once when the values stop on their own
  // (the device went away). The registration is made before the device is asked, so no value is
  // missed; destroying the subscription asks the device to stop without waiting for it.
  virtual Result<SubscriptionPtr> subscribe(std::function<void(Bytes)> on_value, std::function<void()> on_end) = 0;
};
using CharacteristicPtr = std::shared_ptr<Characteristic>;

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string uuid() const = 0;
  // The characteristics with `uuid`, in the system's order.
  virtual Result<std::vector<CharacteristicPtr>> characteristics(std::string_view uuid) = 0;
};
using ServicePtr = std::shared_ptr<Service>;

class Device {
 public:
  virtual ~Device() = default;
  // The system's id of the device, which open_device takes back.
  virtual std::string id() const = 0;
  // "AA:BB:CC:DD:EE:FF".
  virtual std::string address() = 0;
  virtual Result<std::string> name() = 0;
  virtual bool is_connected() = 0;
  virtual bool is_paired() = 0;
  // The service UUIDs the system holds for the device from earlier discoveries, without asking it.
  virtual std::vector<std::string> known_services() = 0;
  // Connects when not connected and waits until its services are known.
  virtual Result<void> connect() = 0;
  virtual Result<void> disconnect() = 0;
  // The services with `uuid`, in the system's order.
  virtual Result<std::vector<ServicePtr>> services(std::string_view uuid) = 0;
  // `on_change` gets each change of the connection state; `on_end` runs once when the device is
  // removed from the system.
  virtual Result<SubscriptionPtr> watch_connection(std::function<void(bool connected)> on_change,
                                                   std::function<void()> on_end) = 0;
};
using DevicePtr = std::shared_ptr<Device>;

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual Result<bool> powered() = 0;
  // `on_change` gets each change of the radio state; `on_end` runs once when the adapter goes away.
  virtual Result<SubscriptionPtr> watch_powered(std::function<void(bool powered)> on_change,
                                                std::function<void()> on_end) = 0;
  // Every device the system knows on this adapter (paired, connected or recently seen).
  virtual Result<std::vector<DevicePtr>> devices() = 0;
  // Scans for devices advertising `service_uuid`; each one found (or seen again) goes to `on_device`.
  // `on_end` runs once when the scan cannot go on. Destroying the subscription stops the scan.
  virtual Result<SubscriptionPtr> discover(std::string_view service_uuid, std::function<void(DevicePtr)> on_device,
                                           std::function<void()> on_end) = 0;
};
using AdapterPtr = std::shared_ptr<Adapter>;

class Facility {
 public:
  virtual ~Facility() = default;
  // The system's default adapter; null when there is none or the system cannot be asked.
  virtual AdapterPtr default_adapter() = 0;
  virtual Result<DevicePtr> open_device(const std::string& id) = 0;
};
using FacilityPtr = std::shared_ptr<Facility>;

// The system's Bluetooth stack (BlueZ on the system bus: $DBUS_SYSTEM_BUS_ADDRESS when set). Every
// call waits at most `call_limit`. The connection to the system is made at the first use.
FacilityPtr system_facility(milliseconds call_limit);

// UUIDs as the facility writes them: lower case with hyphens. "180a" and "0x180A" become the full
// Bluetooth base form; anything that is not a UUID comes back unchanged.
std::string normalize_uuid(std::string_view uuid);

}  // namespace dv::platform::ble
