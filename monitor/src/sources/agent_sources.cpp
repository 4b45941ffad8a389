/*
 * Answers the main loop's questions by passing each one to the source its id names. Claude and
 * Trae are given one shared health book, while the health that Z Code and DeepSeek put in a
 * snapshot is remembered here, so health() answers without sampling anything again.
 */
#include "sources/agent_sources.hpp"

namespace dv::monitor {

AgentSources::AgentSources(const AgentSourcePaths& paths, ProcessView& processes, Clock& clock, const MonitorLog& log,
                           DevToolsLimits devtools)
    : clock_(clock),
      book_(clock, log),
      claude_({paths.claude_app_root, paths.home}, processes, book_, clock),
      zcode_(paths.home, processes, clock),
      trae_(paths.trae_observer, processes, book_, clock, log, devtools),
      deepseek_(paths.deepseek_heartbeat, paths.deepseek_navigation, processes, clock, log, devtools) {}

HarnessSnapshot AgentSources::snapshot(std::string_view id) {
  HarnessSnapshot s;
  if (id == "claude")
    s = claude_.snapshot(clock_.wall());
  else if (id == "zcode")
    s = zcode_.snapshot(clock_.wall());
  else if (id == "trae")
    s = trae_.snapshot();
  else if (id == "deepseek")
    s = deepseek_.snapshot();
  // A snapshot without health leaves the earlier entry standing, so health() goes on giving the
  // last one reported.
  if (s.health) reported_[std::string(id)] = *s.health;
  return s;
}

std::optional<SourceHealth> AgentSources::recorded_health(std::string_view id) const {
  if (!book_.has_record(id)) return std::nullopt;
  return book_.health(id);
}

SourceHealth AgentSources::health(std::string_view id) {
  if (id == "claude" || id == "trae") return book_.health(id);
  // Before the first reported health there is no entry, and the default one is given.
  const auto it = reported_.find(id);
  return it == reported_.end() ? SourceHealth{} : it->second;
}

}  // namespace dv::monitor
