// The keyboard's second serial interface, the one the agent monitor talks to: a pseudo-terminal with
// the monitor's status lines. "PING" is answered by "PONG" and the current layer ("L:<n>"); a layer
// change is reported at once; the monitor's own lines ("S:…") are kept for the control commands.
#pragma once
#include <string>

namespace sim {

class StatusPort {
 public:
  // `link_path`: a symbolic link kept pointing at the pty (empty: none).
  explicit StatusPort(std::string link_path);
  ~StatusPort();
  StatusPort(const StatusPort&) = delete;
  StatusPort& operator=(const StatusPort&) = delete;

  bool open();
  const std::string& path() const { return pty_path_; }
  int fd() const { return master_; }
  // Reads what the monitor sent and answers it.
  void on_readable();
  void set_layer(int layer);
  int layer() const { return layer_; }
  // The monitor's last status line, or empty.
  const std::string& last_status() const { return last_status_; }

 private:
  void write_line(const std::string& line);

  std::string link_path_, pty_path_, partial_, last_status_;
  int master_ = -1, slave_ = -1;
  int layer_ = 0;
};

}  // namespace sim
