#pragma once
// The monitor folder: the files that the monitor family and the desktop program read or write
// there. Every process of the family takes that folder as its root and joins these fixed names to it.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace dv::monitor {

// The one executable the desktop program installs into the folder and starts by absolute path;
// its subcommands make up the family and its launch chain.
inline constexpr std::string_view kMonitorExecutable = "dorvalink-monitor";
// The logon start in the user's autostart folder.
inline constexpr std::string_view kAutostartEntryName = "VelkaroMonitor.desktop";

// The most bytes a reader takes of each kind of file here. Any of them may be damaged or replaced by
// another program; one past its cap reads as an unreadable one.
inline constexpr std::uintmax_t kMostWordFileBytes = 4 * 1024;  // harness_mode.txt, harness_auto_last.txt, version.txt
inline constexpr std::uintmax_t kMostControlFileBytes = 64 * 1024;  // harness_map.json, monitor-manifest.json
inline constexpr std::uintmax_t kMostDailyBytes = 4u << 20;         // daily.json, live.json
inline constexpr std::uintmax_t kMostHistoryBytes = 16u << 20;      // daily_history.json, harness_history.json

struct MonitorPaths {
  std::filesystem::path root;

  std::filesystem::path executable() const { return root / kMonitorExecutable; }
  std::filesystem::path manifest() const { return root / "monitor-manifest.json"; }
  std::filesystem::path corrupt_manifest() const { return root / "monitor-manifest.json.corrupt"; }
  std::filesystem::path stop_marker() const { return root / "stop.monitor"; }
  std::filesystem::path mode_file() const { return root / "harness_mode.txt"; }
  std::filesystem::path harness_map() const { return root / "harness_map.json"; }
  std::filesystem::path harness_auto_last() const { return root / "harness_auto_last.txt"; }
  std::filesystem::path mailbox() const { return root / "ble_commands.txt"; }
  std::filesystem::path daily() const { return root / "daily.json"; }
  std::filesystem::path daily_history() const { return root / "daily_history.json"; }
  std::filesystem::path live() const { return root / "live.json"; }
  std::filesystem::path harness_history() const { return root / "harness_history.json"; }
  std::filesystem::path deepseek_heartbeat() const { return root / "deepseek-desktop.json"; }
  std::filesystem::path log() const { return root / "monitor.log"; }
  std::filesystem::path err_log() const { return root / "monitor.err.log"; }
  std::filesystem::path supervisor_lock() const { return root / ".supervisor.lock"; }
  std::filesystem::path launcher_lock() const { return root / ".launcher.lock"; }
  std::filesystem::path manifest_lock() const { return root / ".manifest.lock"; }
  // Written by the desktop program.
  std::filesystem::path version_file() const { return root / "version.txt"; }
  std::filesystem::path install_log() const { return root / "install.log"; }
  std::filesystem::path startup_done() const { return root / ".startup_done"; }
  std::filesystem::path diagnostics() const { return root / "diagnostics"; }
};

}  // namespace dv::monitor
