#pragma once
// The four sources the main loop samples itself each second (Claude Code, Z Code, Trae, DeepSeek)
// behind the one interface the loop reads, with the health live.json shows for each.
#include <filesystem>
#include <map>

#include "sources/claude_source.hpp"
#include "sources/deepseek_source.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/source_health.hpp"
#include "sources/trae_source.hpp"
#include "sources/zcode_source.hpp"

namespace dv::monitor {

struct AgentSourcePaths {
  std::filesystem::path home;                 // the user's profile folder
  std::filesystem::path claude_app_root;      // "Claude-3p" in the local application-data folder
  std::filesystem::path trae_observer;        // "observer.json" of the Trae observer
  std::filesystem::path deepseek_navigation;  // "navigation.json" of the DeepSeek launch
  std::filesystem::path deepseek_heartbeat;   // "deepseek-desktop.json" in the monitor folder
};

class AgentSources final : public HarnessSources {
 public:
  AgentSources(const AgentSourcePaths& paths, ProcessView& processes, Clock& clock, const MonitorLog& log,
               DevToolsLimits devtools = {});

  HarnessSnapshot snapshot(std::string_view id) override;
  SourceHealth health(std::string_view id) override;

  // The record of a source that reports through records ("claude", "trae"); none before its first reading.
  std::optional<SourceHealth> recorded_health(std::string_view id) const;

  ClaudeSource& claude() { return claude_; }
  TraeSource& trae() { return trae_; }
  DeepSeekSource& deepseek() { return deepseek_; }

 private:
  Clock& clock_;
  SourceHealthBook book_;
  ClaudeSource claude_;
  ZcodeSource zcode_;
  TraeSource trae_;
  DeepSeekSource deepseek_;
  std::map<std::string, SourceHealth, std::less<>> reported_;  // Z Code and DeepSeek: from their last reading
};

}  // namespace dv::monitor
