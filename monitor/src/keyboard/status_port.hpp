#pragma once
// The keyboard's USB status port: finding it among the keyboard's serial interfaces, the
// PING/PONG probe, and keeping one open port with at most one warning per absence.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"

namespace dv::monitor {

struct PortError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One open port. Reads never wait; errors (the device gone, a failed write) throw PortError.
class StatusLink {
 public:
  virtual ~StatusLink() = default;
  virtual std::string read_available() = 0;
  virtual void write(std::string_view text) = 0;
  // Readable when text waits; -1 when the link cannot tell (then it is read on a short rhythm).
  virtual int descriptor() const { return -1; }
};

class StatusPortDriver {
 public:
  virtual ~StatusPortDriver() = default;
  // The keyboard's status interfaces (USB 1D50:615E, interface 00), in a stable order. The
  // configuration interface is never listed, so the monitor never opens it.
  virtual std::vector<std::string> candidates() = 0;
  // Opens exclusively at 115200 8N1 with DTR and RTS on; write_timeout bounds each write. A port
  // held by anyone else fails. Throws PortError with the reason.
  virtual std::unique_ptr<StatusLink> open(const std::string& name, Millis write_timeout) = 0;
};

struct SysfsRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
};
std::unique_ptr<StatusPortDriver> system_status_ports(SysfsRoots roots = {});
// Where the keyboard's ports are looked for; DV_MONITOR_DEVICE_ROOT (tests only) names a folder
// holding a copy of the sysfs shape under "sys" and device links under "dev".
SysfsRoots device_roots_from_environment();
// Whether any serial port of the keyboard is present, its configuration interface included; none
// is opened. A tree that cannot be read counts as none.
bool keyboard_serial_port_present(const SysfsRoots& roots);

// Opens the port, waits 200 ms and drops what came, sends "PING" and waits up to 700 ms for
// "PONG" (any case), checking every 50 ms. The port is closed in every case.
bool test_status_port(StatusPortDriver& driver, const std::string& name, Clock& clock);

// The port search of the main loop and the one open port.
class StatusPort {
 public:
  StatusPort(StatusPortDriver& driver, Clock& clock, const MonitorLog& log);

  bool is_open() const { return link_ != nullptr; }
  const std::string& name() const { return name_; }
  // Searches when no port is open and 3 s passed since the last search (the first at once).
  void search_if_due();
  // Everything waiting; a read error logs "Port read error: <error>" and closes the port.
  std::optional<std::string> read();
  // "PING" every 15 s; a failed write is ignored here.
  void ping_if_due();
  // The status line; a failed write logs "Port write error: <error>" and closes the port.
  void send_status(const std::string& line);
  void close() { link_.reset(); }
  // When the next search (while no port is open) or PING falls due.
  SteadyTime next_due() const;
  // The open link's descriptor (StatusLink::descriptor); -1 without a port.
  int descriptor() const { return link_ ? link_->descriptor() : -1; }

 private:
  StatusPortDriver& driver_;
  Clock& clock_;
  const MonitorLog& log_;
  std::unique_ptr<StatusLink> link_;
  std::string name_;
  std::optional<SteadyTime> last_search_, last_ping_;
  bool warned_ = false;
};

}  // namespace dv::monitor
