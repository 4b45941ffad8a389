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
  void step();
  // Sleeps until the next iteration is wanted.
  void wait_for_work(SteadyTime iteration_began);
  void handle_port_text(const KeyboardEvents& events);
  void process_mailbox();
  void take_key(int key);
  void one_second_pass();
  HarnessSnapshot app_record(const InputJson& daily, bool fresh, bool running, const char* states_key,
                             const char* win_key, const char* tasks_key, const char* daily_key,
                             const char* daily_new_key, std::optional<Remembered>& remembered);

  MainLoopDeps d_;
  HarnessModes modes_;
  StatusPort port_;
  PortScanner scanner_;
  KeyDedup dedup_;
  ProcessCache cache_;
  std::vector<std::string> thread_ids_, wb_thread_ids_;
  std::optional<Remembered> codex_last_, wb_last_;
  std::optional<std::string> last_source_;
  SteadyTime last_pass_;
  HarnessHistoryFile history_;
  platform::PathWatch mailbox_watch_;
};

}  // namespace dv::monitor
