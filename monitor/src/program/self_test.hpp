#pragma once
// "run --self-test": one report of what every source reads right now, through the log.
#include "sources/agent_sources.hpp"
#include "state/main_loop.hpp"
#include "state/state_worker.hpp"

namespace dv::monitor {

struct SelfTestInputs {
  MonitorPaths paths;
  std::filesystem::path home;
  Clock& clock;
  const MonitorLog& log;
  ProcessView& processes;
  AgentSources& sources;
  StateWorker& worker;
};

void run_self_test(const SelfTestInputs& in);

}  // namespace dv::monitor
