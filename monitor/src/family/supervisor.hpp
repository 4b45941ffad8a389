#pragma once
// The supervisor of a monitor folder: keeps the children alive and their manifest entries
// current, stops them on "stop.monitor" or mode "off", and gives up on a child that keeps dying.
#include "common/monitor_log.hpp"
#include "family/lifecycle.hpp"

namespace dv::monitor {

struct SupervisorOptions {
  std::vector<std::string> children = default_child_names();
  Millis pass_interval{3000};
};

// Runs until a stop is requested or a child restarted 3 times within 60 s. Takes the supervisor
// lock itself; a second supervisor of the same folder exits at once. Never throws.
void run_supervisor(Lifecycle& lifecycle, platform::ProcessTable& processes, Clock& clock, const MonitorLog& log,
                    const SupervisorOptions& options = {});

}  // namespace dv::monitor
