#pragma once
// What start-up's launcher mode needs of the Trae observer: the saved settings and the monitored
// launch. Both block the calling thread.
#include "core/json.hpp"

#include <optional>
#include <string>
#include <variant>

namespace dv::trae_observer {

// The saved observer settings; start-up only tests whether they came back.
struct ObserverConfig {
  Json raw;
};

struct TraeObserverStatus {
  bool supported = false;
  bool installed = false;
  bool active = false;
  bool shortcut_installed = false;
  std::optional<std::string> exe_path;
};

std::optional<ObserverConfig> load_observer_config();

// The status on success, else one user-facing error text.
std::variant<TraeObserverStatus, std::string> launch_trae_observed(std::optional<std::string> exe_path);

}  // namespace dv::trae_observer
