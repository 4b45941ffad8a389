#include "trae_observer/observer.hpp"

namespace dv::trae_observer {

// The observer itself is not part of this build yet: no settings load, and a launch says why.
std::optional<ObserverConfig> load_observer_config() { return std::nullopt; }

std::variant<TraeObserverStatus, std::string> launch_trae_observed(std::optional<std::string>) {
  return std::string("TRAE 观察器在此版本中不可用");
}

}  // namespace dv::trae_observer
