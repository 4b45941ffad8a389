/*
 * Drives the serial port code over pseudo-terminals, so no hardware is needed: the port opens the
 * slave path and the test plays the far end through the master. The two helpers turn an open into
 * either a usable port or an error kind, and the tests then check line settings, transfer in both
 * directions, timeouts, hang-up, exclusive opening and refused paths. The last test checks the
 * errno mapping alone, without opening anything.
 */
#include "platform/serial_port.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <fstream>

#include "support/pty.hpp"
#include "support/temp_dir.hpp"

using namespace dv::platform;
using namespace std::chrono_literals;

namespace {

// A failed open is recorded without ending the test; the caller gets a closed port, so it has to
// check is_open() where the rest depends on it.
SerialPort open_ok(const std::string& name, unsigned baud = 9600) {
  auto r = open_serial_port(name, baud);
  if (!r) ADD_FAILURE() << "open failed: " << r.error().description;
  return r ? std::move(*r) : SerialPort{};
}

SerialErrorKind open_error(const std::string& name, unsigned baud = 9600) {
  auto r = open_serial_port(name, baud);
  EXPECT_FALSE(r.has_value()) << name << " opened";
  // The failure is already recorded when the open succeeded; this value only gives the caller
  // something to return.
  return r ? SerialErrorKind::other : r.error().kind;
}

}  // namespace

TEST(SerialPort, RawModeAndBytesBothWays) {
  dv::test::Pty pty;
  auto port = open_ok(pty.slave_path());
  ASSERT_TRUE(port.is_open());

  termios tio{};
  ASSERT_EQ(::tcgetattr(port.native_handle(), &tio), 0);
  // With VMIN 1 and VTIME 0 the driver itself has no read timer, so the timeouts passed to read()
  // must be kept by the port code.
  EXPECT_EQ(tio.c_cc[VMIN], 1);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));

  // Bytes that need a raw line: CR, LF, ^C, ^D, 0xFF.
  pty.write(std::vector<std::uint8_t>{0x0d, 0x0a, 0x03, 0x04, 0xff});
  std::uint8_t buf[16];
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so the pieces are gathered until all five are
  // in. A count of zero means a timeout and ends the test rather than looping on.
  while (got < 5) {
    auto r = port.read(std::span(buf + got, sizeof buf - got), 2000ms);
    ASSERT_TRUE(r.has_value());
    ASSERT_GT(*r, 0u);
    got += *r;
  }
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 5), (std::vector<std::uint8_t>{0x0d, 0x0a, 0x03, 0x04, 0xff}));

  const std::vector<std::uint8_t> out{0xab, 0x00, 0x0a, 0xad};
  ASSERT_TRUE(port.write(out, 1000ms).has_value());
  EXPECT_EQ(pty.read(4), out);
}

TEST(SerialPort, ReadTimesOutWithNothingAndFailsOnceTheFarEndIsGone) {
  dv::test::Pty pty;
  auto port = open_ok(pty.slave_path());
  pty.close_slave();
  std::uint8_t buf[4];
  auto r = port.read(buf, 20ms);
  // Silence is a success with zero bytes, not an error; below, the closed master gives no_device,
  // so callers can tell a quiet line from a lost one.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0u);

  pty.close_master();
  r = port.read(buf, 1000ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SerialErrorKind::no_device);
}

TEST(SerialPort, SecondOpenIsBusyUntilTheFirstCloses) {
  dv::test::Pty pty;
  auto first = open_ok(pty.slave_path());
  auto r = open_serial_port(pty.slave_path(), 9600);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SerialErrorKind::busy);
  EXPECT_FALSE(r.error().description.empty());

  // The object still exists here, so it is close() and not the destructor that must give up the
  // exclusive hold.
  first.close();
  EXPECT_TRUE(open_ok(pty.slave_path()).is_open());
}

TEST(SerialPort, RefusesWhatIsNotASerialPort) {
  dv::test::TempDir dir;
  const auto file = dir.path / "plain";
  std::ofstream(file) << "x";
  EXPECT_EQ(open_error((dir.path / "missing").string()), SerialErrorKind::not_found);
  EXPECT_EQ(open_error(""), SerialErrorKind::not_found);
  // From here on the path exists but is no terminal, which is invalid_input rather than not_found.
  // The last case is a real terminal with a rate that is not a standard one.
  EXPECT_EQ(open_error(file.string()), SerialErrorKind::invalid_input);
  EXPECT_EQ(open_error(dir.path.string()), SerialErrorKind::invalid_input);
  EXPECT_EQ(open_error("/dev/null"), SerialErrorKind::invalid_input);
  dv::test::Pty pty;
  EXPECT_EQ(open_error(pty.slave_path(), 12345), SerialErrorKind::invalid_input);
}

TEST(SerialPort, ErrnoKinds) {
  const std::pair<int, SerialErrorKind> table[] = {
      {ENOENT, SerialErrorKind::not_found},
      {ENODEV, SerialErrorKind::no_device},
      {ENXIO, SerialErrorKind::no_device},
      {EIO, SerialErrorKind::no_device},
      {EACCES, SerialErrorKind::permission_denied},
      {EPERM, SerialErrorKind::permission_denied},
      {EBUSY, SerialErrorKind::busy},
      {EAGAIN, SerialErrorKind::would_block},
      {ETIMEDOUT, SerialErrorKind::timed_out},
      {EINTR, SerialErrorKind::interrupted},
      {EINVAL, SerialErrorKind::invalid_input},
      {ENOTTY, SerialErrorKind::invalid_input},
      {ENOSPC, SerialErrorKind::other},
  };
  // ENOSPC has no kind of its own and stands for the fallback to other.
  for (const auto& [e, kind] : table) EXPECT_EQ(serial_error_kind(e), kind) << e;
  EXPECT_EQ(serial_error_from_errno(EBUSY).description, "Device or resource busy");
}
