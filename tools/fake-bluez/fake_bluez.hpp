#pragma once
// A fake BlueZ on a private D-Bus bus: adapters, devices, GATT services and characteristics with
// BlueZ's object paths, interfaces, properties and signals, plus faults (slow, failing and
// never-answered calls). Tests and the simulated keyboard's Bluetooth mode drive it through the
// methods below, from any thread; the hooks run on the fake's own thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dv::fake_bluez {

using Bytes = std::vector<std::uint8_t>;

// How the fake answers one of its methods ("Connect", "WriteValue", "StartNotify", …).
struct Behaviour {
  std::chrono::milliseconds delay{0};  // the answer comes this late
  std::string error;                   // a D-Bus error name: the call fails with it
  bool never = false;                  // the call is never answered
};

struct DeviceSpec {
  std::string address;              // "AA:BB:CC:DD:EE:FF"
  std::optional<std::string> name;  // none: the device has no Name property
  bool paired = true;
  bool connected = true;
  std::vector<std::string> uuids;  // the services BlueZ remembers for it
};

struct CharacteristicSpec {
  std::string uuid;
  std::vector<std::string> flags = {"read", "write", "notify"};
  std::uint16_t mtu = 247;
};

class FakeBluez {
 public:
  // Takes the name "org.bluez" on the bus at `bus_address` and serves there until destroyed.
  explicit FakeBluez(const std::string& bus_address);
  ~FakeBluez();
  FakeBluez(const FakeBluez&) = delete;
  FakeBluez& operator=(const FakeBluez&) = delete;

  // Objects; each call returns the new object's path.
  std::string add_adapter(bool powered = true);
  std::string add_device(const std::string& adapter, const DeviceSpec& spec);
  std::string add_service(const std::string& device, const std::string& uuid);
  std::string add_characteristic(const std::string& service, const CharacteristicSpec& spec);
  // Removes the object and everything below it (InterfacesRemoved for each).
  void remove(const std::string& path);

  void set_powered(const std::string& adapter, bool powered);
  // A disconnection also ends the device's notifications.
  void set_connected(const std::string& device, bool connected);
  // Sends one notification (only while the client has notifications on).
  void notify(const std::string& characteristic, const Bytes& value);
  // What the next reads give.
  void set_value(const std::string& characteristic, const Bytes& value);
  bool notifying(const std::string& characteristic);

  void behave(const std::string& method, Behaviour behaviour);

  // Every write, as it arrives. A read asks `on_read` when set (else it gives the stored value).
  void on_write(std::function<void(const std::string& characteristic, const Bytes& value)> hook);
  void on_read(std::function<Bytes(const std::string& characteristic)> hook);

  // The method calls so far, as "Method /object/path" (writes add " " and the bytes in hex).
  std::vector<std::string> calls();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "0a 1b …": bytes as the call log and the tests write them.
std::string hex(const Bytes& bytes);

}  // namespace dv::fake_bluez
