#pragma once
// Whether the agent monitor runs, judged from outside: its HTTP port accepts a connection within
// 300 ms and a process of its lifecycle manifest is alive. A port answered by another program, or
// a monitor process without its service, counts as not running.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace dv::monitor_control {

struct MonitorEndpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 9753;
};

// 127.0.0.1 at the monitor's port (its test override included).
MonitorEndpoint monitor_endpoint();

// Connects and closes at once; never sends a byte.
bool port_accepts(const MonitorEndpoint& endpoint, std::chrono::milliseconds limit);

// Whether a process named by the folder's manifest (supervisor or child) is alive, by the
// manifest's identity rule. A missing or unreadable manifest: false.
bool query_monitor_process(const std::optional<std::filesystem::path>& monitor_folder);

// The process query's answer, reused while younger than 2 seconds. The query runs under the lock,
// so concurrent callers share one.
class MonitorProcessCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit MonitorProcessCache(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}
  bool running(const std::function<bool()>& query);
  // The port went quiet: whatever answered there is gone, so the next answer is asked afresh.
  void forget();

 private:
  Clock now_;
  std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> result_;
};

bool monitor_alive(const MonitorEndpoint& endpoint, MonitorProcessCache& cache, const std::function<bool()>& query);

// The process's own answer: its endpoint, its cache, this user's monitor folder.
bool monitor_alive();

}  // namespace dv::monitor_control
