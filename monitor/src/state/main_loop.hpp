#pragma once
// The monitor's main thread: the status port and its lines, the key mailbox, and the 1-second
// pass that picks what the keyboard shows and writes live.json and harness_history.json.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/monitor_log.hpp"
#include "core/clock.hpp"
#include "core/json_input.hpp"
#include "keyboard/key_handling.hpp"
#include "keyboard/line_protocol.hpp"
#include "keyboard/status_port.hpp"
#include "monitor_contract/monitor_paths.hpp"
#include "platform/path_watch.hpp"
#include "service/live_files.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/process_view.hpp"
#include "state/harness_modes.hpp"

namespace dv::monitor {

struct MainLoopDeps {
  MonitorPaths paths;
  Clock& clock;
  const MonitorLog& log;
  StatusPortDriver& ports;
  ProcessView& processes;
  HarnessSources& sources;
  TaskOpener& opener;
};

// Whether the Codex and WorkBuddy desktop apps run, refreshed at most once a second.
class ProcessCache {
 public:
  ProcessCache(ProcessView& processes, Clock& clock) : processes_(processes), clock_(clock) {}
  void refresh();
  bool codex_running() const { return codex_; }
  bool wb_running() const { return wb_; }

 private:
  ProcessView& processes_;
  Clock& clock_;
  std::optional<SteadyTime> last_;
  bool codex_ = false, wb_ = false;
};

class MainLoop {
 public:
  explicit MainLoop(MainLoopDeps deps);

  HarnessModes& modes() { return modes_; }
  const std::vector<std::string>& thread_ids() const { return thread_ids_; }
  const std::vector<std::string>& wb_thread_ids() const { return wb_thread_ids_; }

  // One iteration; never throws.
  void iteration();
  // Runs iterations for ever: the next one when a key line is appended to the mailbox, the port has
  // text or a timer falls due, at least 30 ms after the last one began.
  [[noreturn]] void run();

 private:
  struct Remembered {
    std::array<int, 4> states;
    int win;
    SteadyTime at;
  };
  // Where one desktop app's figures stand in daily.json, and what the loop last read of them.
  struct DailyApp {
    const char* states_key;
    const char* win_key;
    const char* tasks_key;
    const char* daily_key;
    const char* daily_new_key;  // null where the app has no such figure
    std::optional<Remembered> last;
  };
  // daily.json as one pass read it.
  struct Daily {
    InputJson json;
    bool fresh = false;  // written within the last 30 s
  };
  using Records = std::map<std::string, HarnessSnapshot>;
  using Health = std::map<std::string, SourceHealth>;
  void step();
  // Sleeps until the next iteration is wanted.
  void wait_for_work(SteadyTime iteration_began);
  void handle_port_text(const KeyboardEvents& events);
  void process_mailbox();
  void take_key(int key);
  void one_second_pass();
  std::optional<Daily> read_daily() const;
  void take_pinned_tasks(const InputJson& daily);
  HarnessSnapshot app_record(const Daily& daily, bool running, DailyApp& app);
  Records harness_records(const Daily& daily, Health& health);
  HarnessSnapshot shown_record(const std::string& source, const Records& records);
  void write_live(const std::string& source, const HarnessSnapshot& shown, const HarnessTokens& tokens,
                  const Records& records, Health health, WallTime now) const;
  void write_history(const HarnessTokens& tokens, WallTime now);

  MainLoopDeps d_;
  HarnessModes modes_;
  StatusPort port_;
  PortScanner scanner_;
  KeyDedup dedup_;
  ProcessCache cache_;
  std::vector<std::string> thread_ids_, wb_thread_ids_;
  DailyApp codex_{"states", "win", "tasks", "daily", "daily_new", {}};
  DailyApp wb_{"wb_states", "wb_win", "wb_tasks", "wb_daily", nullptr, {}};
  std::optional<std::string> last_source_;
  SteadyTime last_pass_;
  HarnessHistoryFile history_;
  platform::PathWatch mailbox_watch_;
};

}  // namespace dv::monitor
