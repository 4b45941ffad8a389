#pragma once
// The state worker: the monitor's second thread. Every cycle (2 s apart) it reads the Codex and
// WorkBuddy sources, writes daily.json and keeps daily_history.json, with the day change.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "sources/codex_source.hpp"
#include "sources/workbuddy_source.hpp"
#include "state/daily_history.hpp"
#include "state/daily_state.hpp"

namespace dv::monitor {

struct StateWorkerConfig {
  std::filesystem::path codex_home;          // ~/.codex
  std::filesystem::path codex_sessions;      // ~/.codex/sessions
  std::filesystem::path workbuddy_root;      // ~/.workbuddy
  std::filesystem::path daily_json;          // <monitor folder>/daily.json
  std::filesystem::path daily_history_json;  // <monitor folder>/daily_history.json
  // harness_mode.txt is read from the folder of daily_json.
  Clock* clock = nullptr;  // the wall time of the cycles; outlives the worker
  // Whether a process of that name runs ("ChatGPT", "WorkBuddy").
  std::function<bool(std::string_view name)> process_running;
  // One log message; the caller adds "[HH:mm:ss] STATE: " (MonitorLog with prefix "STATE: ").
  std::function<void(std::string_view message)> log;
};

class StateWorker {
 public:
  explicit StateWorker(StateWorkerConfig config);
  ~StateWorker();  // stops the thread, if started
  StateWorker(const StateWorker&) = delete;
  StateWorker& operator=(const StateWorker&) = delete;

  // Runs cycles on a background thread: a cycle, then 2 s of (real) sleep, until stop().
  void start();
  void stop();  // and writes daily_history.json if it waits for its spacing

  // One cycle on the calling thread; returns what was written to daily.json (nullopt when the
  // cycle failed: it was logged as "state error: <message>").
  std::optional<MonitorDailyState> run_cycle();

  // The sources, for the self-test (call only while the thread is not running).
  CodexSource& codex() { return codex_; }
  WorkBuddySource& workbuddy() { return workbuddy_; }

 private:
  MonitorDailyState cycle();
  void log(std::string_view message) const;

  StateWorkerConfig config_;
  CodexSource codex_;
  WorkBuddySource workbuddy_;
  DailyHistoryFile history_;
  std::string day_;
  std::int64_t codex_today_ = 0, wb_today_ = 0;
  bool first_cycle_ = true;
  std::optional<TimeMs> last_codex_window_log_, last_wb_window_log_;
  std::string last_wb_order_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// The monitor's default paths of the worker's inputs under a home folder.
StateWorkerConfig default_state_worker_paths(const std::filesystem::path& home,
                                             const std::filesystem::path& monitor_folder);

}  // namespace dv::monitor
