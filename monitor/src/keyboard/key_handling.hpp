#pragma once
// Slot keys from the status port and the mailbox: the 2 s de-duplication shared by both roads,
// and the choice of the agent a key goes to.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"

namespace dv::monitor {

// The pinned ids of the two agents whose tasks the state worker reads, in slot order, as the main
// loop last took them from daily.json.
struct PinnedTaskIds {
  const std::vector<std::string>& codex;
  const std::vector<std::string>& workbuddy;
};

// Opens slot n (1..4) of an agent's pinned tasks and brings its window forward.
class TaskOpener {
 public:
  virtual ~TaskOpener() = default;
  virtual void open(const std::string& harness, int slot, const PinnedTaskIds& ids) = 0;
};

class KeyDedup {
 public:
  explicit KeyDedup(Clock& clock) : clock_(clock) {}
  // Refuses a key accepted less than 2 s ago; a refused press does not move its time.
  bool accept(int key);

 private:
  Clock& clock_;
  std::array<std::optional<SteadyTime>, 5> last_{};
};

// Sends key n to the target of the mode: "off" and no target are logged and dropped.
void route_key(int key, const std::string& target, TaskOpener& opener, const PinnedTaskIds& ids, const MonitorLog& log);

}  // namespace dv::monitor
