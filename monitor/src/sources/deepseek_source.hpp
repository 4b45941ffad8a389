#pragma once
// The DeepSeek desktop app: the heartbeat its observer plug-in writes into the monitor folder as the
// keyboard's slots, validated field by field, and a key's click on a pinned session through
// DevTools when the app was started by the monitored launch.
#include <filesystem>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "sources/devtools_client.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/process_view.hpp"

namespace dv::monitor {

inline constexpr std::string_view kDeepSeekDisconnected = "DeepSeek 桌面插件未连接";

// The heartbeat's text as slots at `now_ms`; none when any rule fails (`alive` tells whether the
// writing process runs).
std::optional<HarnessSnapshot> parse_deepseek_heartbeat(std::string_view text, std::int64_t now_ms,
                                                        const std::function<bool(int pid)>& alive);

class DeepSeekSource {
 public:
  // heartbeat: "deepseek-desktop.json" in the monitor folder; navigation: "navigation.json" of the
  // monitored launch.
  DeepSeekSource(std::filesystem::path heartbeat, std::filesystem::path navigation, ProcessView& processes,
                 Clock& clock, const MonitorLog& log, DevToolsLimits limits = {});

  HarnessSnapshot snapshot();
  // Clicks pinned session n (1..4) in the app and checks that it is selected; logs the outcome.
  bool open_pinned(int n);

 private:
  std::optional<InputJson> evaluate(int port, const std::string& script);

  std::filesystem::path heartbeat_, navigation_;
  ProcessView& processes_;
  Clock& clock_;
  const MonitorLog& log_;
  DevToolsLimits limits_;
};

}  // namespace dv::monitor
