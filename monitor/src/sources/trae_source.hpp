#pragma once
// Trae, started by its observer with remote debugging: the pinned rows of its Agent page read
// through DevTools as the keyboard's slots, and a key's click on pinned row n.
#include <filesystem>
#include <optional>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "sources/devtools_client.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/process_view.hpp"
#include "sources/source_health.hpp"

namespace dv::monitor {

// The page's answer turned into slots; none unless every part of it is understood.
std::optional<HarnessSnapshot> convert_trae_pinned(const std::optional<InputJson>& answer);

// 1 to 100 letters, digits, "_" or "-": an id that may be written into a page script.
bool is_page_task_id(std::string_view id);

class TraeSource {
 public:
  // observer_config: "observer.json" of the Trae observer.
  TraeSource(std::filesystem::path observer_config, ProcessView& processes, SourceHealthBook& health, Clock& clock,
             const MonitorLog& log, DevToolsLimits limits = {});

  HarnessSnapshot snapshot();
  // Clicks pinned row n (1..4) and checks that it is selected; logs the outcome.
  bool open_pinned(int n);
  // The Trae processes: by name, else by the observed executable's path.
  std::vector<platform::ProcessEntry> app_processes();

 private:
  std::optional<InputJson> evaluate(int port, const std::string& script);

  std::filesystem::path config_;
  ProcessView& processes_;
  SourceHealthBook& health_;
  Clock& clock_;
  const MonitorLog& log_;
  DevToolsLimits limits_;
};

}  // namespace dv::monitor
