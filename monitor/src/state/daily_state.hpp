#pragma once
// "daily.json": the Codex and WorkBuddy state the state worker publishes every cycle.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "sources/codex_source.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {

struct MonitorDailyState {
  std::int64_t daily = 0, daily_new = 0, wb_daily = 0, total_daily = 0;
  std::string mode = "codex";  // "codex", "workbuddy" or "off"
  SlotStates states{3, 3, 3, 3}, wb_states{3, 3, 3, 3}, disp_states{3, 3, 3, 3};
  int win = 0, wb_win = 0, disp_win = 0;
  bool codex_running = false, wb_running = false;
  std::vector<std::string> threads, wb_threads;
  std::vector<MonitorTaskDetail> tasks, wb_tasks;
  std::string updated;  // local "yyyy-MM-dd HH:mm:ss"
};

dv::OrderedJson to_json(const MonitorDailyState& state);
// The file's text: the object indented by 2, UTF-8 without BOM, ending in a line break.
std::string render_daily_json(const MonitorDailyState& state);

// "mode" of daily.json from the text of harness_mode.txt: "workbuddy" or "off" when it says so
// (BOM, white space and case ignored), "codex" otherwise.
std::string daily_mode(std::string_view harness_mode_text);

// "disp_states"/"disp_win" for the mode.
void apply_display(MonitorDailyState& state);

}  // namespace dv::monitor
