#pragma once
// What the serial side of the device link needs from the system, and the state it keeps for the
// whole process. The process has one (device_link()); tests build their own with fakes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "platform/serial_discovery.hpp"
#include "platform/serial_port.hpp"
#include "transport/device_entry.hpp"

namespace dv::transport::serial {

using platform::SerialError;
using platform::SerialErrorKind;
using std::chrono::milliseconds;

// The keyboard's USB ids.
inline constexpr std::uint16_t kKeyboardVendorId = 0x1D50;
inline constexpr std::uint16_t kKeyboardProductId = 0x615E;
inline constexpr unsigned kLinkBaud = 9600;

// A port opened for a short exchange (probes and checks).
class ProbePort {
 public:
  virtual ~ProbePort() = default;
  // Bytes read (0 when none arrived within the time-out) or the failure.
  virtual Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buf) = 0;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;  // failures are of no interest
};

using ProbeOpen = Expected<std::unique_ptr<ProbePort>, SerialError>;

struct DeviceLinkFacilities {
  // Opens a port for a link.
  std::function<Expected<platform::SerialPort, SerialError>(const std::string& name)> open_link;
  // Opens a port for a probe or check whose reads wait at most `timeout`.
  std::function<ProbeOpen(const std::string& name, milliseconds timeout)> open_probe;
  // The system's serial ports; throws when they cannot be listed.
  std::function<std::vector<platform::SerialPortInfo>()> list_ports;
  // Whether a port that is not the keyboard's can be used, judged without opening it.
  std::function<bool(const std::string& name)> port_usable;
  // Why this user may not open a port, judged without opening it; none when it may.
  std::function<std::optional<SerialError>(const std::string& name)> port_access;
  // Whether the agent monitor is running (it holds the keyboard's status port).
  std::function<bool()> monitor_running;
  // The process's arguments, program path first.
  std::function<std::vector<std::string>()> arguments;
  // Where "serial-scan.log" goes; none: no log.
  std::function<std::optional<std::filesystem::path>()> data_folder;
  // Clocks: the monotonic reading, a blocking sleep (scans) and a timer wait (connects).
  std::function<SteadyTime()> now;
  std::function<void(milliseconds)> sleep;
  std::function<Task<void>(milliseconds)> pause;
  // Told when a listing joins a scan already in flight instead of starting one (tests watch it).
  std::function<void()> joined_scan = [] {};
};

// The real system.
DeviceLinkFacilities system_facilities();

// USB interface number (0 or 3) of each keyboard port.
using InterfaceMap = std::map<std::string, unsigned>;

struct DeviceLink {
  explicit DeviceLink(DeviceLinkFacilities f) : facilities(std::move(f)) {}

  DeviceLinkFacilities facilities;

  // The last port a connect opened; nothing clears it.
  std::mutex last_port_mutex;
  std::optional<std::string> last_serial_port;

  // The keyboard's port-to-interface map, reused while younger than 30 seconds.
  std::mutex interface_map_mutex;
  std::optional<std::pair<SteadyTime, InterfaceMap>> interface_map_cache;

  // Every port id a device list has offered: the only names a connect accepts.
  std::mutex offered_mutex;
  std::set<std::string> offered_ports;

  // The scan in flight, which concurrent listings with the same starting point share.
  struct SharedScan;
  std::mutex scan_mutex;
  std::shared_ptr<SharedScan> scan_in_flight;
};

DeviceLink& device_link();

}  // namespace dv::transport::serial
