/*
 * Opens a pseudo-terminal pair, puts the slave side in raw mode at the given speed and makes the
 * master alone non-blocking.
 */
#include "raw_pty.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

std::optional<RawPty> open_raw_pty(speed_t speed) {
  RawPty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    std::perror("keyboard-sim: pty");
    if (pty.master >= 0) close(pty.master);
    return std::nullopt;
  }
  pty.path = ptsname(pty.master);
  pty.slave = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  tcgetattr(pty.slave, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(pty.slave, TCSANOW, &t);
  // The current flags are read first so that O_NONBLOCK is added to them instead of replacing
  // them.
  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  return pty;
}

}  // namespace sim
