/*
 * Gives an open serial port a second descriptor, so that reads go through the port's own and
 * writes through the duplicate. The transfers are handed as callables to the shared helpers, which
 * turn them into an IoResult.
 */
#include "platform/serial_link_port.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/io_outcome.hpp"

namespace dv::platform {

Expected<SerialLinkPort> SerialLinkPort::take(SerialPort port) {
  // The duplicate refers to the same open file, so status flags such as O_NONBLOCK hold for both.
  const int write_fd = ::fcntl(port.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (write_fd < 0) return unexpected(std::string(std::strerror(errno)));
  return SerialLinkPort(std::move(port), write_fd);
}

// The source is left with -1, which keeps its destructor from closing the descriptor that moved
// here.
SerialLinkPort::SerialLinkPort(SerialLinkPort&& other) noexcept
    : port_(std::move(other.port_)), write_fd_(std::exchange(other.write_fd_, -1)) {}

SerialLinkPort::~SerialLinkPort() {
  if (write_fd_ >= 0) ::close(write_fd_);
}

IoResult SerialLinkPort::read_now(std::span<std::uint8_t> into) {
  return read_io_now([&] { return ::read(port_.native_handle(), into.data(), into.size()); }, into.size());
}

IoResult SerialLinkPort::write_now(std::span<const std::uint8_t> bytes) {
  return io_now([&] { return ::write(write_fd_, bytes.data(), bytes.size()); });
}

IoResult SerialLinkPort::write_now(std::span<const std::span<const std::uint8_t>> pieces) {
  std::array<iovec, kMaxPieces> parts;
  // Pieces beyond kMaxPieces are not passed on in this call.
  const std::size_t count = std::min(pieces.size(), parts.size());
  for (std::size_t i = 0; i < count; ++i) parts[i] = {const_cast<std::uint8_t*>(pieces[i].data()), pieces[i].size()};
  return io_now([&] { return ::writev(write_fd_, parts.data(), static_cast<int>(count)); });
}

}  // namespace dv::platform
