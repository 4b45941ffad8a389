/*
 * Filters repeated slot keys and passes those with a usable target to the TaskOpener.
 */
#include "keyboard/key_handling.hpp"

namespace dv::monitor {

bool KeyDedup::accept(int key) {
  if (key < 1 || key > 4) return false;
  const SteadyTime now = clock_.steady();
  // Each key has its own time, so K:1 then K:2 both pass; index 0 stays unused. A key exactly 2 s
  // old is accepted again.
  auto& last = last_[static_cast<size_t>(key)];
  if (last && now - *last < std::chrono::seconds(2)) return false;
  last = now;
  return true;
}

void route_key(int key, const std::string& target, TaskOpener& opener, const PinnedTaskIds& ids,
               const MonitorLog& log) {
  const std::string k = "K:" + std::to_string(key);
  if (target == "off") {
    log.write(k + " off 暂无窗口切换（仅 codex / workbuddy 支持）");
  } else if (target.empty()) {
    log.write(k + " 无可用监控层映射，忽略按键");
  } else {
    opener.open(target, key, ids);
  }
}

}  // namespace dv::monitor
