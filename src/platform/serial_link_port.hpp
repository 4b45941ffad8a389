#pragma once
// The keyboard link's open port as its reader and writer use it: calls that never wait, on the
// port's descriptor and on a duplicate of it for the writer, so that the writer's wait for room
// can be dropped without touching the reader's wait. The waiting itself is the caller's event loop's.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/expected.hpp"
#include "platform/io_result.hpp"
#include "platform/serial_port.hpp"

namespace dv::platform {

class SerialLinkPort {
 public:
  // Takes the port and makes the writer's descriptor; the system's error text when it cannot.
  static Expected<SerialLinkPort> take(SerialPort port);

  SerialLinkPort(SerialLinkPort&& other) noexcept;
  SerialLinkPort& operator=(SerialLinkPort&&) = delete;
  SerialLinkPort(const SerialLinkPort&) = delete;
  ~SerialLinkPort();  // closes both; the port gives up its exclusive mode and lock

  // For an event loop's waits; the descriptors stay this object's.
  int read_handle() const { return port_.native_handle(); }
  int write_handle() const { return write_fd_; }

  // What the port holds now (ended on hang-up).
  IoResult read_now(std::span<std::uint8_t> into);
  // What the port takes now of `bytes`, or of `pieces` in order in one write. At most
  // kMaxPieces pieces go in one write; the rest wait for the next.
  static constexpr std::size_t kMaxPieces = 64;
  IoResult write_now(std::span<const std::uint8_t> bytes);
  IoResult write_now(std::span<const std::span<const std::uint8_t>> pieces);

 private:
  SerialLinkPort(SerialPort port, int write_fd) : port_(std::move(port)), write_fd_(write_fd) {}
  SerialPort port_;
  int write_fd_ = -1;
};

}  // namespace dv::platform
