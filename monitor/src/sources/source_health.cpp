/*
 * Keeps the last state of each source and decides which changes reach the log, using the steady
 * clock so that wall-clock jumps don't disturb the intervals.
 */
#include "sources/source_health.hpp"

namespace dv::monitor {

void SourceHealthBook::set_ok(std::string_view id) {
  const auto it = records_.find(id);
  if (it == records_.end()) {
    records_.emplace(std::string(id), Record{});
  } else if (!it->second.ok) {
    it->second = Record{};
    log_.write("harness 数据源恢复: " + std::string(id));
  }
}

void SourceHealthBook::set_error(std::string_view id, std::string_view message) {
  const SteadyTime now = clock_.steady();
  const auto it = records_.find(id);
  // The stored time is that of the last logged failure, not the last call: errors every 10 s are
  // logged at 0, 60 and 120 s. A different message inside the window is dropped, so health() keeps
  // the earlier text.
  if (it != records_.end() && !it->second.ok && now - it->second.at < std::chrono::seconds(60)) return;
  records_[std::string(id)] = Record{false, std::string(message), now};
  log_.write("harness 数据源异常 [" + std::string(id) + "]: " + std::string(message));
}

void SourceHealthBook::warn(std::string_view id, std::string_view message) {
  const SteadyTime now = clock_.steady();
  const auto it = warned_.find(id);
  // The interval belongs to the source, not the message.
  if (it != warned_.end() && now - it->second < std::chrono::seconds(300)) return;
  warned_[std::string(id)] = now;
  log_.write("harness 数据源告警 [" + std::string(id) + "]: " + std::string(message));
}

SourceHealth SourceHealthBook::health(std::string_view id) const {
  const auto it = records_.find(id);
  if (it == records_.end()) return {};
  return {it->second.ok, it->second.error};
}

}  // namespace dv::monitor
