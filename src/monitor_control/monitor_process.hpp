#pragma once
// Starting and stopping the monitor from outside, through its own executable, and the status
// record most monitor commands reply with. The monitor is never our child: every question about
// it is answered by its port and its lifecycle manifest.
#include <chrono>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/json.hpp"
#include "shell/app.hpp"

namespace dv::monitor_control {

struct MonitorStatus {
  bool installed = false;
  bool running = false;
  std::string version;
  std::string mode = "codex";
};
OrderedJson to_json(const MonitorStatus& status);

struct ControlTimings {
  std::chrono::milliseconds start_wait{30'000};
  std::chrono::milliseconds stop_wait{10'000};
  std::chrono::milliseconds poll{300};
  std::chrono::milliseconds retry_pause{1'500};
};

// Error texts the pages show.
inline constexpr std::string_view kPortTaken =
    "监控端口 9753 被其他进程占用（可能来自旧版监控目录），请先结束旧进程后重试";
inline constexpr std::string_view kComponentsMissing = "监控组件缺失：请先执行完整性检查补全监控文件";
inline constexpr std::string_view kStartTimeout = "监控启动超时：请检查监控进程";
// A launcher that ended with a failure: its status and the first lines it printed follow.
inline constexpr std::string_view kStartExited = "监控启动失败：监控进程已退出（状态 ";
inline constexpr std::string_view kStopTimeout = "监控停止超时：仍有监控进程在运行";
inline constexpr std::string_view kProgressFailed = "推送监控进度失败：";

// Each answers the error text on failure. A start runs the monitor's launcher ("start") to its end
// within the start's wait, then waits for the monitor to answer: a launcher that fails (a library
// missing, a broken install) ends the start at once with kStartExited, its status and the first lines
// it printed, also in install.log, and is not retried; the waits are for a monitor that runs but does
// not answer. The logon entry it enables names this program as TryExec.
Expected<void> start_monitor(const ControlTimings& timings = {});
Expected<MonitorStatus> stop_monitor(const ControlTimings& timings = {});
Expected<void> start_monitor_with_retry(const ControlTimings& timings = {});

// Reinstalls stale files (stopping a running monitor first), then starts it with one retry,
// sending "monitor_progress" stages through the app.
Expected<void> ensure_monitor_started(shell::App& app, const ControlTimings& timings = {});

// Sends one "monitor_progress" stage; the error text when it cannot be sent.
Expected<void> send_progress(shell::App& app, std::string_view stage);

// Never fails.
MonitorStatus read_monitor_status();

}  // namespace dv::monitor_control
