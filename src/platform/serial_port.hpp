#pragma once
// Serial ports: exclusive open in raw 8N1 mode and time-limited blocking reads and writes.
//
// A tty is not exclusive by itself: two openers split its bytes. Every open therefore sets the
// tty's exclusive mode and takes a non-blocking exclusive flock on it; when either fails, the port
// counts as held by someone else.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/expected.hpp"

namespace dv::platform {

// Why an open, read or write failed, in the categories the link code tells apart.
enum class SerialErrorKind {
  no_device,          // the device is missing, restarting or gone
  invalid_input,      // the name is not a serial port, or the settings are refused
  not_found,          // no such port
  permission_denied,  // no access rights
  busy,               // held by another program
  would_block,
  timed_out,
  interrupted,
  other,  // any other input/output error
};

struct SerialError {
  SerialErrorKind kind;
  std::string description;  // the system's wording, e.g. "Device or resource busy"
};

// Maps an errno value of open/ioctl/read/write to a kind.
SerialErrorKind serial_error_kind(int errno_value);
SerialError serial_error_from_errno(int errno_value);

// An open serial port. Closing gives up the exclusive mode and the lock. Move-only.
class SerialPort {
 public:
  SerialPort() = default;
  explicit SerialPort(int fd) : fd_(fd) {}
  SerialPort(SerialPort&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int native_handle() const { return fd_; }
  // Hands the descriptor to a new owner (which must close it); the port is closed afterwards.
  int release();
  void close();

  // Waits up to `timeout` for bytes and reads what has arrived (at most buf.size()). Returns the
  // count, 0 when nothing arrived in time, or the error. End of data (hang-up) is an error of kind
  // no_device.
  Expected<std::size_t, SerialError> read(std::span<std::uint8_t> buf, std::chrono::milliseconds timeout);

  // Raises DTR and RTS, which some boards need before they talk; a port without modem lines (a
  // pseudo-terminal) ignores it.
  void raise_modem_lines();

  // Writes all bytes, waiting up to `timeout` whenever the port takes none. Returns the error, if any.
  Expected<void, SerialError> write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

// Opens `name` (a device path such as /dev/ttyACM0) for reading and writing: not as the
// controlling terminal, not inherited by child processes, exclusive, raw, 8 data bits, no parity,
// 1 stop bit, no flow control, reads returning as soon as one byte is there. The descriptor is
// non-blocking; use read()/write() above or an event loop.
Expected<SerialPort, SerialError> open_serial_port(const std::string& name, unsigned baud);

// Why this user may not open `name` as a serial device, judged without opening it (by its type and
// the access rights of this process's real user); none when it may.
std::optional<SerialError> serial_port_access_error(const std::string& name);

}  // namespace dv::platform
