#pragma once
// The files of the monitor folder. Every process of the family takes that folder as its root and
// joins these fixed names to it.
#include <filesystem>

namespace dv::monitor {

struct MonitorPaths {
  std::filesystem::path root;

  std::filesystem::path manifest() const { return root / "monitor-manifest.json"; }
  std::filesystem::path stop_marker() const { return root / "stop.monitor"; }
  std::filesystem::path mode_file() const { return root / "harness_mode.txt"; }
  std::filesystem::path harness_map() const { return root / "harness_map.json"; }
  std::filesystem::path harness_auto_last() const { return root / "harness_auto_last.txt"; }
  std::filesystem::path mailbox() const { return root / "ble_commands.txt"; }
  std::filesystem::path daily() const { return root / "daily.json"; }
  std::filesystem::path daily_history() const { return root / "daily_history.json"; }
  std::filesystem::path live() const { return root / "live.json"; }
  std::filesystem::path harness_history() const { return root / "harness_history.json"; }
  std::filesystem::path log() const { return root / "monitor.log"; }
  std::filesystem::path err_log() const { return root / "monitor.err.log"; }
  std::filesystem::path supervisor_lock() const { return root / ".supervisor.lock"; }
  std::filesystem::path launcher_lock() const { return root / ".launcher.lock"; }
};

}  // namespace dv::monitor
