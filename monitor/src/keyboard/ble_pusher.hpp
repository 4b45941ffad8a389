#pragma once
// The Bluetooth LE status pusher ("ble-push"): while no USB serial port of the keyboard is present,
// it shows the monitor's slot states and today's tokens on the keyboard over Bluetooth LE, and
// forwards the keys and layer reports the keyboard sends into the key mailbox, from which the
// monitor proper acts on them. It computes nothing itself: the status comes from "live.json" and
// "daily.json". USB stays the preferred channel: with a USB port present it never connects and,
// when connected, writes no status.
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "keyboard/ble_status_link.hpp"
#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {

// The status the keyboard is shown.
struct PushedStatus {
  std::array<int, 4> states{3, 3, 3, 3};
  std::int64_t tokens = 0;
  int win = 4;
};

enum class KeySource { notify, poll };

class BlePusher {
 public:
  BlePusher(MonitorPaths paths, Clock& clock, const MonitorLog& log, std::function<bool()> usb_present);

  // The link it drives; set once before the first iteration.
  void attach(BleStatusLink& link) { link_ = &link; }

  // One pass of the loop, without its closing pause (a failed connect waits inside it).
  void iteration();
  // Forever: passes with a 100 ms pause after each.
  [[noreturn]] void run();

  // Forwards one key to the mailbox; a poll read of a key that a notification brought less than
  // 5 s ago is dropped. Safe from any thread.
  void forward_key(int key, KeySource source);

  // The status of this moment from the monitor's files, with the hold-over of the last fresh one.
  // None when "daily.json" cannot be read.
  std::optional<PushedStatus> compose_status();

 private:
  void write_status();
  void count_failure();

  MonitorPaths paths_;
  Clock& clock_;
  const MonitorLog& log_;
  std::function<bool()> usb_present_;
  BleStatusLink* link_ = nullptr;
  RateLimitedLog status_log_;

  bool usb_ = false;
  std::optional<SteadyTime> usb_checked_, status_written_, pinged_, polled_;
  std::chrono::seconds backoff_{30};
  int failures_ = 0;
  std::optional<std::pair<PushedStatus, SteadyTime>> held_;

  std::mutex keys_mutex_;
  std::map<int, SteadyTime> notified_;
};

// The process: one pusher per Bluetooth stack (it waits while another holds it), mode "off" ends
// it, then the loop on the system's Bluetooth stack. Never returns otherwise.
int run_ble_pusher(const MonitorPaths& paths);

}  // namespace dv::monitor
