/*
 * Publishes the state of two agents as one JSON object and picks which of them the display fields
 * show. The mode word is settled first, then the display fields are derived from it and from both
 * agents' slots, and last the object is rendered, so a change to mode or slots after the
 * derivation leaves the display fields stale.
 */
#include "state/daily_state.hpp"

#include "core/text_file.hpp"

namespace dv::monitor {

namespace {
dv::OrderedJson tasks_json(const std::vector<MonitorTaskDetail>& tasks) {
  dv::OrderedJson a = dv::OrderedJson::array();
  for (const auto& t : tasks) a.push_back(to_json(t));
  return a;
}
}  // namespace

dv::OrderedJson to_json(const MonitorDailyState& s) {
  // The ordered object keeps keys as inserted, so the order of these lines is the order in the
  // file.
  dv::OrderedJson j = dv::OrderedJson::object();
  j["daily"] = s.daily;
  j["daily_new"] = s.daily_new;
  j["wb_daily"] = s.wb_daily;
  j["total_daily"] = s.total_daily;
  j["mode"] = s.mode;
  j["states"] = s.states;
  j["wb_states"] = s.wb_states;
  j["disp_states"] = s.disp_states;
  j["win"] = s.win;
  j["wb_win"] = s.wb_win;
  j["disp_win"] = s.disp_win;
  j["codex_running"] = s.codex_running;
  j["wb_running"] = s.wb_running;
  j["threads"] = s.threads;
  j["wb_threads"] = s.wb_threads;
  j["tasks"] = tasks_json(s.tasks);
  j["wb_tasks"] = tasks_json(s.wb_tasks);
  j["updated"] = s.updated;
  return j;
}

std::string render_daily_json(const MonitorDailyState& state) { return to_json(state).dump(2) + "\n"; }

std::string daily_mode(std::string_view harness_mode_text) {
  const std::string word = normalized_word(strip_bom(harness_mode_text));
  // Any other word, the empty text included, falls back to "codex".
  return word == "workbuddy" || word == "off" ? word : "codex";
}

void apply_display(MonitorDailyState& s) {
  if (s.mode == "off") {
    s.disp_states = {3, 3, 3, 3};
    // With everything off, four slots are still counted, each in state 3. Only the display fields
    // change here; both agents' own states, windows and tasks stay as they were.
    s.disp_win = 4;
  } else if (s.mode == "workbuddy") {
    s.disp_states = s.wb_states;
    s.disp_win = s.wb_win;
  } else {
    s.disp_states = s.states;
    s.disp_win = s.win;
  }
}

}  // namespace dv::monitor
