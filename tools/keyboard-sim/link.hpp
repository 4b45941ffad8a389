// The simulator's side of the serial link: a pseudo-terminal, the frames on it, injected faults,
// and the control commands (from stdin or a control socket).
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framing.hpp"
#include "keyboard.hpp"
#include "status_port.hpp"

namespace sim {

struct LinkOptions {
  std::string link_path;     // a symbolic link kept pointing at the current pty
  std::string control_path;  // a Unix socket taking the same commands as stdin
  std::string status_path;   // a symbolic link to the monitor's status port (empty: no such port)
  bool log_requests = false;
  // Another carrier of the bytes in place of a pty (the Bluetooth mode): gives the keyboard's end
  // of a fresh byte stream at each plug (non-blocking), and the line announcing it; -1 when it cannot.
  std::function<int(std::string& announce)> open_carrier;
  // Commands of that carrier; none when a line is not one of them.
  std::function<std::optional<std::string>(const std::string& line)> carrier_command;
};

class Link {
 public:
  Link(Keyboard& keyboard, LinkOptions options);
  ~Link();
  // Runs until "quit" or the end of stdin (when no control socket is open).
  int run();
  // One whole line to stdout, from any thread.
  static void emit(const std::string& line);

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    Bytes bytes;
  };
  struct ControlClient {
    int fd;
    std::string buffer;
  };

  bool plug();
  void unplug();
  void on_bytes(const std::uint8_t* data, std::size_t size);
  void on_request(const std::string& payload);
  void send_response(const studio::Response& response, int extra_delay_ms = 0);
  void send_raw(Bytes bytes, int delay_ms = 0);
  void flush_due();
  void flush_notifications();
  std::string command(const std::string& line);  // returns the reply line
  void enter_bootloader();

  Keyboard& keyboard_;
  LinkOptions options_;
  FrameDecoder decoder_;
  int master_ = -1, slave_ = -1, listen_ = -1;
  std::string pty_path_;
  std::vector<ControlClient> clients_;
  std::optional<StatusPort> status_;
  std::deque<Pending> pending_;  // ordered by due time
  Bytes out_;                    // bytes ready to write now
  bool quit_ = false;

  // Faults and behaviour switches.
  int delay_ms_ = 0, reset_delay_ms_ = 0, chunk_ = 0;
  int drop_ = 0, duplicate_ = 0, wrong_id_ = 0, hold_ = 0;
  std::vector<studio::Response> held_;  // answers kept back until the next request arrives
  bool silent_ = false, reboot_closes_ = false, reboot_to_bootloader_ = false, answer_garbage_ = true;
};

}  // namespace sim
