#pragma once
// Enabling the Trae observer: Trae started with a loopback debugging port the program chose, the
// wait until its Agent page answers there, the settings recorded; and the status every Trae observer
// command replies with.
#include "core/expected.hpp"
#include "core/json.hpp"
#include "platform/install_roots.hpp"
#include "platform/running_programs.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::trae_observer {

// The program's gate for the Trae observer; the monitor has a gate of its own that agrees.
inline constexpr bool kObserverReleaseReady = true;

struct TraeObserverStatus {
  bool supported = false;
  bool installed = false;
  bool active = false;
  bool shortcut_installed = false;
  std::optional<std::string> exe_path;
};

Json to_json(const TraeObserverStatus& status);

// What the observer reaches of the system, replaceable in tests.
struct TraeHost {
  platform::ProcessLister processes = platform::list_system_processes;
  platform::InstallRoots install_roots = platform::install_roots();
  int probes = 35;                                // a launch gives up after this many
  std::chrono::milliseconds probe_interval{300};  // between two probes
  std::chrono::milliseconds probe_timeout{700};   // one probe, connection to body
};

// A DevTools target list (the body of "/json/list") holds Trae's Agent page for this port.
bool lists_trae_agent_page(std::string_view target_list, std::uint16_t port);

// Asks the endpoint on the port for its target list and looks for the Agent page.
bool find_trae_devtools_target(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(700));

// The status, read afresh; never fails.
TraeObserverStatus trae_observer_status_task(const TraeHost& host = {});

// Starts Trae under observation (the given executable, else the saved or the first found one) and
// records it; the status, or the failure text. Blocks until the Agent page answers or the probes run out.
Expected<TraeObserverStatus> launch_trae_observed(const std::optional<std::string>& exe_path,
                                                  const TraeHost& host = {});

}  // namespace dv::trae_observer
