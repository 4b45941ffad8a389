// A pseudo-terminal in raw mode (every byte value passes unchanged) whose slave end the simulator
// holds open too, so a client may close and open it again.
#pragma once
#include <termios.h>

#include <optional>
#include <string>

namespace sim {

struct RawPty {
  int master = -1;  // non-blocking
  int slave = -1;
  std::string path;
};

// Prints the reason and gives nothing when no pty can be made.
std::optional<RawPty> open_raw_pty(speed_t speed);

}  // namespace sim
