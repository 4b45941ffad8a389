#include "monitor_control/monitor_process.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "monitor_contract/manifest.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "monitor_control/control_files.hpp"
#include "monitor_control/monitor_files.hpp"
#include "monitor_control/monitor_liveness.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_spawn.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<fs::path> autostart_entry() {
  const auto folder = platform::startup_folder();
  if (!folder) return std::nullopt;
  return *folder / monitor::kAutostartEntryName;
}

bool autostart_in_place(const fs::path& dir) {
  const auto entry = autostart_entry();
  return entry_exists(monitor::MonitorPaths{dir}.startup_done()) && entry && entry_exists(*entry);
}

Expected<void> run_monitor(const fs::path& dir, const char* subcommand) {
  return platform::spawn_detached(monitor::MonitorPaths{dir}.executable(), {subcommand});
}

// Without its executable the family cannot be asked to stop; the stop marker it watches ends it.
Expected<void> write_stop_marker(const fs::path& dir) {
  try {
    monitor::write_stop_marker({dir});
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  return {};
}

// Polls until `done` answers true or the limit passes; the last answer is asked at the deadline.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace

OrderedJson to_json(const MonitorStatus& s) {
  return OrderedJson{{"installed", s.installed}, {"running", s.running}, {"version", s.version}, {"mode", s.mode}};
}

Expected<void> start_monitor(const ControlTimings& timings) {
  if (monitor_alive()) return {};
  if (port_accepts(monitor_endpoint(), std::chrono::milliseconds(300)) &&
      !query_monitor_process(platform::monitor_folder()))
    return unexpected(std::string(kPortTaken));
  const auto dir = monitor_dir();
  if (!dir) return unexpected(std::string(kNoMonitorFolder));
  const bool executable_present = entry_exists(monitor::MonitorPaths{*dir}.executable());
  if (!autostart_in_place(*dir) && executable_present)
    if (auto enabled = run_monitor(*dir, "enable-autostart"); !enabled) return enabled;
  if (!executable_present) {
    append_install_log("ERROR", "dorvalink-monitor missing, monitor cannot start");
    return unexpected(std::string(kComponentsMissing));
  }
  if (auto started = run_monitor(*dir, "start"); !started) return started;
  if (!wait_until([] { return monitor_alive(); }, timings.start_wait, timings.poll)) {
    append_install_log("ERROR", "monitor start timeout");
    return unexpected(std::string(kStartTimeout));
  }
  if (!autostart_in_place(*dir)) {
    try {
      write_file_atomic(monitor::MonitorPaths{*dir}.startup_done(), "1");
    } catch (const std::exception&) {
      // the marker only saves a later start from enabling autostart again
    }
  }
  return {};
}

Expected<MonitorStatus> stop_monitor(const ControlTimings& timings) {
  if (const auto dir = monitor_dir()) {
    const auto asked =
        entry_exists(monitor::MonitorPaths{*dir}.executable()) ? run_monitor(*dir, "stop") : write_stop_marker(*dir);
    if (!asked) return unexpected(asked.error());
  }
  if (!wait_until([] { return !monitor_alive(); }, timings.stop_wait, timings.poll))
    return unexpected(std::string(kStopTimeout));
  return read_monitor_status();
}

Expected<void> start_monitor_with_retry(const ControlTimings& timings) {
  auto first = start_monitor(timings);
  if (first) return first;
  (void)stop_monitor(timings);
  std::this_thread::sleep_for(timings.retry_pause);
  auto second = start_monitor(timings);
  if (second) return second;
  return unexpected(first.error() + "（重试后仍失败：" + second.error() + "）");
}

Expected<void> send_progress(shell::App& app, std::string_view stage) {
  try {
    app.emit("monitor_progress", Json(std::string(stage)));
  } catch (const std::exception& e) {
    return unexpected(std::string(kProgressFailed) + e.what());
  }
  return {};
}

Expected<void> ensure_monitor_started(shell::App& app, const ControlTimings& timings) {
  if (!monitor_files_current()) {
    if (monitor_alive())
      if (auto stopped = stop_monitor(timings); !stopped) return unexpected(std::move(stopped).error());
    if (auto sent = send_progress(app, "replacing"); !sent) return sent;
    if (auto installed = install_builtin_files(); !installed) return installed;
    append_install_log("INFO", "built-in monitor files installed before start");
  }
  if (auto sent = send_progress(app, "starting"); !sent) return sent;
  return start_monitor_with_retry(timings);
}

MonitorStatus read_monitor_status() {
  MonitorStatus status;
  status.installed = missing_monitor_files().empty();
  const auto dir = monitor_dir();
  if (status.installed && dir) {
    status.version =
        read_bounded_file(monitor::MonitorPaths{*dir}.version_file(), monitor::kMostWordFileBytes, Links::follow)
            .value_or("");
  }
  if (dir) status.mode = read_mode(*dir);
  status.running = monitor_alive();
  return status;
}

}  // namespace dv::monitor_control
