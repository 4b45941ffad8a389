/*
 * Opens a serial device for exclusive use, sets it to raw mode and moves bytes with timeouts.
 * open_serial_port checks the name, takes the locks and only then changes the line settings, so a
 * port held by someone else keeps its own. The descriptor is non-blocking: read polls before it
 * reads, while write tries first and polls only when there is no room. Failures become a
 * SerialError, mostly by way of errno.
 */
#include "platform/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dv::platform {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

SerialError busy_error() { return {SerialErrorKind::busy, errno_text(EBUSY)}; }

// B0 stands for an unsupported rate: 250000 is not in the list, so open_serial_port refuses it
// before touching the device.
speed_t speed_for(unsigned baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

// Raw 8N1, no flow control, receiver on, modem lines ignored; a read returns once one byte is there.
bool make_raw(int fd, speed_t speed) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  // CSIZE is a mask over the character size bits, so it has to be cleared before CS8 is set.
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Waits for the descriptor; 1 ready, 0 timed out, -1 error (errno set).
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    // poll reports a bad descriptor as an event and not as a failure, so errno is set here to keep
    // the -1 contract.
    if (p.revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    return 1;  // readable, writable, or hung up / in error: the next call tells which
  }
}

}  // namespace

// ENODEV, ENXIO and EIO share one kind because a device that has gone away can show up as any of
// them.
SerialErrorKind serial_error_kind(int e) {
  switch (e) {
    case ENOENT:
      return SerialErrorKind::not_found;
    case ENODEV:
    case ENXIO:
    case EIO:
      return SerialErrorKind::no_device;
    case EACCES:
    case EPERM:
      return SerialErrorKind::permission_denied;
    case EBUSY:
      return SerialErrorKind::busy;
    case EAGAIN:
      return SerialErrorKind::would_block;
    case ETIMEDOUT:
      return SerialErrorKind::timed_out;
    case EINTR:
      return SerialErrorKind::interrupted;
    case EINVAL:
    case ENOTTY:
      return SerialErrorKind::invalid_input;
    default:
      return SerialErrorKind::other;
  }
}

SerialError serial_error_from_errno(int e) { return {serial_error_kind(e), errno_text(e)}; }

// The port held so far is closed first, and the source gives up its descriptor so that it has one
// owner.
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The caller now owns the descriptor; nothing is closed and the exclusive mode stays as it is.
int SerialPort::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void SerialPort::raise_modem_lines() {
  // TIOCMBIS sets just the bits given and leaves the other modem lines alone.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIS, &lines);
}

void SerialPort::close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);  // the exclusive mode would outlive us while the other end stays open
  ::close(fd_);            // also drops the flock
  fd_ = -1;
}

// A result of 0 means that no data came, not that the port ended. The buffer must not be empty,
// because a zero-length read also returns 0 and would be taken for the end of data.
Expected<std::size_t, SerialError> SerialPort::read(std::span<std::uint8_t> buf, std::chrono::milliseconds timeout) {
  const int w = wait_for(fd_, POLLIN, timeout);
  if (w < 0) return unexpected(serial_error_from_errno(errno));
  if (w == 0) return std::size_t{0};
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return unexpected(SerialError{SerialErrorKind::no_device, "end of data"});
    if (errno == EINTR) continue;
    // Readiness can be gone by the time of the read; this returns 0 even if the timeout has not
    // run out.
    if (errno == EAGAIN) return std::size_t{0};
    return unexpected(serial_error_from_errno(errno));
  }
}

// The timeout bounds each wait for room, not the whole call, so a slow but moving transfer may
// take longer. After an error, part of the bytes may already have been sent.
Expected<void, SerialError> SerialPort::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return unexpected(SerialError{SerialErrorKind::other, "write zero"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return unexpected(serial_error_from_errno(errno));
    const int w = wait_for(fd_, POLLOUT, timeout);
    if (w < 0) return unexpected(serial_error_from_errno(errno));
    if (w == 0) return unexpected(SerialError{SerialErrorKind::timed_out, errno_text(ETIMEDOUT)});
  }
  return {};
}

Expected<SerialPort, SerialError> open_serial_port(const std::string& name, unsigned baud) {
  const speed_t speed = speed_for(baud);
  if (speed == B0)
    return unexpected(SerialError{SerialErrorKind::invalid_input, "unsupported baud rate " + std::to_string(baud)});
  if (name.empty()) return unexpected(serial_error_from_errno(ENOENT));

  // Only character devices: the name comes from the page and must never open an ordinary file.
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return unexpected(serial_error_from_errno(errno));
  if (!S_ISCHR(st.st_mode)) return unexpected(SerialError{SerialErrorKind::invalid_input, "not a serial port"});

  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
  // open from waiting for a carrier.
  SerialPort port(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.is_open()) return unexpected(serial_error_from_errno(errno));
  const int fd = port.native_handle();
  // /dev/null is a character device too and passes the check above, but it is no terminal.
  if (!::isatty(fd)) return unexpected(SerialError{SerialErrorKind::invalid_input, "not a serial port"});
  // TIOCEXCL stops further opens by other users; flock also stops root and our own process.
  // On failure leave the other holder's exclusive mode alone: only close the descriptor.
  if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(port.release());
    return unexpected(busy_error());
  }
  if (!make_raw(fd, speed)) return unexpected(serial_error_from_errno(errno == 0 ? EINVAL : errno));
  ::tcflush(fd, TCIFLUSH);
  return port;
}

// Looks at the device without opening it, so it cannot tell whether the port is busy. The answer
// holds only for the moment of the call.
std::optional<SerialError> serial_port_access_error(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return serial_error_from_errno(errno);
  if (!S_ISCHR(st.st_mode)) return SerialError{SerialErrorKind::invalid_input, "not a serial port"};
  if (::access(name.c_str(), R_OK | W_OK) != 0) return serial_error_from_errno(errno);
  return std::nullopt;
}

}  // namespace dv::platform
