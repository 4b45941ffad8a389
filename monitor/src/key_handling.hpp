#pragma once
// Slot keys from the status port and the mailbox: the 2 s de-duplication shared by both roads,
// and the choice of the agent a key goes to.
#include <array>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "monitor_log.hpp"

namespace dv::monitor {

// Opens slot n (1..4) of an agent's pinned tasks and brings its window forward.
class TaskOpener {
 public:
  virtual ~TaskOpener() = default;
  virtual void open(const std::string& harness, int slot) = 0;
};

// A build without task opening: each key is logged and nothing is opened.
class LoggingTaskOpener final : public TaskOpener {
 public:
  explicit LoggingTaskOpener(const MonitorLog& log) : log_(log) {}
  void open(const std::string& harness, int slot) override {
    log_.write("K:" + std::to_string(slot) + " " + harness + ": task opening is not available in this build");
  }

 private:
  const MonitorLog& log_;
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
void route_key(int key, const std::string& target, TaskOpener& opener, const MonitorLog& log);

}  // namespace dv::monitor
