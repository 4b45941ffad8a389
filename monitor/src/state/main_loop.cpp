/*
 * Runs the monitor's main thread as a chain of short iterations: each reads the status port,
 * empties the key mailbox and, about once a second, works out afresh what the keyboard shows. Keys
 * and layers from both inputs end in the same KeyDedup and HarnessModes, so it does not matter
 * which way they came. The one-second pass starts from daily.json and ends at once without a
 * readable one. Otherwise it gathers a record per harness, picks the one to display, then writes
 * live.json, the history and the keyboard's line in that order. Errors are caught close to each
 * step, so one failing part does not stop the loop.
 */
#include "state/main_loop.hpp"

#include <chrono>

#include "common/input_fields.hpp"
#include "core/bounded_read.hpp"
#include "core/files.hpp"
#include "core/json_input.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "platform/readable_wait.hpp"
#include "service/live_files.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace {

// Serves twice: as the least distance between the starts of two iterations, and as the polling
// rhythm while a descriptor is missing.
constexpr Millis kIteration{30};
constexpr auto kPassInterval = std::chrono::seconds(1);
constexpr auto kFresh = std::chrono::seconds(30);
// How long remembered states may stand in for missing ones, counted on the steady clock from the
// last good read, so a changed wall time neither stretches nor cuts it.
constexpr auto kHold = std::chrono::seconds(90);

// Dropped entries leave no gap: ["a", "", 7, "b"] gives a and b, and anything but a list gives an
// empty vector.
std::vector<std::string> non_empty_texts(const InputJson& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
  return out;
}

// All or nothing: [0,3,1,2] is taken, while [0,4,1,2] or a list of three gives nullopt, which
// sends app_record() to its remembered states.
std::optional<std::array<int, 4>> slot_states(const InputJson& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::array<int, 4> s{};
  for (size_t i = 0; i < 4; ++i) {
    // The type is tested before the conversion, so a 1.0 refuses the list whatever the conversion
    // would accept.
    const auto n = v[i].is_number_integer() ? input_whole_number(v[i]) : std::nullopt;
    if (!n || *n < 0 || *n > 3) return std::nullopt;
    s[i] = static_cast<int>(*n);
  }
  return s;
}

// A missing key and an unusable value both read as 0; a caller that must tell them apart looks the
// key up first, as app_record() does for the win value.
std::int64_t integer(const InputJson& obj, const char* key) {
  const InputJson* v = input_member(obj, key);
  return v ? input_whole_number(*v).value_or(0) : 0;
}

// The task objects of a list as this loop writes them: the known keys only, never a copy of what
// the file held.
OrderedJson task_list(const InputJson* v) {
  OrderedJson out = OrderedJson::array();
  if (!v || !v->is_array()) return out;
  for (const auto& t : *v) {
    // Counts the tasks kept, not the elements seen, so a stray non-object does not use up one of
    // the four places.
    if (out.size() == 4) break;
    if (!t.is_object()) continue;
    MonitorTaskDetail task;
    task.id = input_text(t, "id").value_or("");
    task.title = input_text(t, "title").value_or("");
    task.project = input_text(t, "project").value_or("");
    task.activity = input_text(t, "activity").value_or("");
    task.updated = input_text(t, "updated").value_or("");
    out.push_back(to_json(task));
  }
  return out;
}

std::string states_text(const std::array<int, 4>& s) {
  return std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + "," + std::to_string(s[3]);
}

}  // namespace

void ProcessCache::refresh() {
  const SteadyTime now = clock_.steady();
  if (last_ && now - *last_ <= std::chrono::seconds(1)) return;
  // Noted before asking, so a query that throws is not repeated within the second either.
  last_ = now;
  try {
    // Both answers are gathered before either is stored: if the second query throws, the pair
    // still stems from one refresh.
    bool codex = false, wb = false;
    codex = processes_.running("ChatGPT");
    wb = processes_.running("WorkBuddy");
    codex_ = codex;
    wb_ = wb;
  } catch (const std::exception&) {
    // Keeps the last answer; the next refresh asks again.
  }
}

// last_pass_ starts at the present, so the first one-second pass comes more than a second after
// construction and not in the first iteration.
MainLoop::MainLoop(MainLoopDeps deps)
    : d_(std::move(deps)),
      modes_(d_.paths, d_.clock, d_.log),
      port_(d_.ports, d_.clock, d_.log),
      dedup_(d_.clock),
      cache_(d_.processes, d_.clock),
      last_pass_(d_.clock.steady()),
      history_(d_.paths.harness_history(), d_.log, d_.clock),
      mailbox_watch_({d_.paths.mailbox()}, d_.clock, {}) {
  modes_.restore_followed();
}

void MainLoop::run() {
  mailbox_watch_.changed();  // sets the watch before the first look at the mailbox
  for (;;) {
    const SteadyTime began = d_.clock.steady();
    iteration();
    wait_for_work(began);
  }
}

void MainLoop::wait_for_work(SteadyTime began) {
  // The extra millisecond matches the strict comparison in step(): after a pass at 5000 ms, waking
  // at 6000 would find nothing due, waking at 6001 does.
  const SteadyTime due = std::min(port_.next_due(), last_pass_ + kPassInterval + Millis(1));
  for (;;) {
    const SteadyTime now = d_.clock.steady();
    if (now >= due) break;
    // The order is fixed: the result of the wait is compared with these positions, 0 for the
    // mailbox and 1 for the port.
    const int fds[] = {mailbox_watch_.descriptor(), port_.descriptor()};
    if (fds[0] < 0 || (port_.is_open() && fds[1] < 0)) {
      // A full 30 ms has been slept here, so the spacing at the end of the function is not needed.
      d_.clock.sleep(kIteration);  // nothing tells of new lines: looked at on a short rhythm
      return;
    }
    // Rounded up, because a remainder of 0.4 ms cut down to 0 would make this loop spin until the
    // due time.
    const auto woke = platform::wait_readable(fds, std::chrono::ceil<Millis>(due - now));
    // Other files of the monitor folder wake the watch too: only the mailbox's own notices count.
    if (woke == 1 || (woke == 0 && mailbox_watch_.changed())) break;
  }
  // A burst of notices is taken at most every 30 ms, as a key is at the latest.
  if (const auto since = d_.clock.steady() - began; since < kIteration)
    d_.clock.sleep(std::chrono::ceil<Millis>(kIteration - since));
}

void MainLoop::iteration() {
  try {
    step();
  } catch (const std::exception& e) {
    d_.log.write(std::string("Error: ") + e.what());
    port_.close();
  }
}

void MainLoop::step() {
  port_.search_if_due();
  if (port_.is_open()) {
    if (const auto text = port_.read()) {
      // Has its own handler so that a bad text costs the port only; the mailbox and the one-second
      // pass still get their turn in this iteration.
      try {
        handle_port_text(scanner_.feed(*text, d_.clock.steady()));
      } catch (const std::exception& e) {
        d_.log.write(std::string("Port read error: ") + e.what());
        port_.close();
      }
    }
  }
  port_.ping_if_due();
  // Comes before the pass, so a layer reported in the mailbox is already in the modes when
  // live.json is written.
  process_mailbox();
  if (d_.clock.steady() - last_pass_ > kPassInterval) one_second_pass();
}

// Keys go first, so a key is routed under the modes as they stood before a layer change from the
// same text.
void MainLoop::handle_port_text(const KeyboardEvents& ev) {
  for (int key : ev.keys)
    if (dedup_.accept(key)) take_key(key);
  for (int layer : ev.layers) modes_.update_layer(layer);
}

// The mode is brought up to date for this very key, since the last pass may be a second old. The
// pinned ids are those of the last pass that could read daily.json.
void MainLoop::take_key(int key) {
  cache_.refresh();
  modes_.update_mode();
  route_key(key, modes_.key_target(), d_.opener, PinnedTaskIds{thread_ids_, wb_thread_ids_}, d_.log);
}

void MainLoop::process_mailbox() {
  std::optional<std::string> text;
  try {
    text = take_mailbox(d_.paths.mailbox());
  } catch (const std::exception&) {
    return;  // left as it is; read again in the next iteration
  }
  if (!text) return;
  // Commands are applied in the order parsed, so a layer standing ahead of a key is in force when
  // that key is routed. Only keys go through the dedup.
  for (const auto& cmd : parse_mailbox(*text)) {
    if (cmd.kind == MailboxCommand::Kind::layer) {
      modes_.update_layer(cmd.value);
    } else if (dedup_.accept(cmd.value)) {
      d_.log.write("收到 BLE 按键 K:" + std::to_string(cmd.value) + " " + local_clock_time_millis(d_.clock.wall()));
      take_key(cmd.value);
    }
  }
}

std::optional<MainLoop::Daily> MainLoop::read_daily() const {
  const auto text = read_bounded_file(d_.paths.daily(), kMostDailyBytes);
  if (!text) return std::nullopt;
  Daily daily{parse_input_json(*text)};
  if (!daily.json.is_object()) return std::nullopt;  // being rewritten or broken: no data this second
  // Without a readable time the data is kept but stays not fresh: the pinned tasks are still taken
  // from it, the states and counts are not.
  if (const auto updated = input_text(daily.json, "updated")) {
    if (const auto at = parse_local_date_time(*updated)) daily.fresh = d_.clock.wall() - *at <= kFresh;
  }
  return daily;
}

// The two lists differ when their key is absent: the first is emptied, the second keeps its last
// ids.
void MainLoop::take_pinned_tasks(const InputJson& daily) {
  const InputJson* threads = input_member(daily, "threads");
  thread_ids_ = threads ? non_empty_texts(*threads) : std::vector<std::string>();
  if (const InputJson* wb = input_member(daily, "wb_threads")) wb_thread_ids_ = non_empty_texts(*wb);
}

// Current states need a fresh file, a running app and a valid list of four. Failing that, a
// running app keeps its last states and win for under 90 s; otherwise the record stays at its
// defaults.
HarnessSnapshot MainLoop::app_record(const Daily& daily, bool running, DailyApp& app) {
  HarnessSnapshot r;
  const SteadyTime now = d_.clock.steady();
  const InputJson* states_v = input_member(daily.json, app.states_key);
  const auto states = states_v ? slot_states(*states_v) : std::nullopt;
  if (daily.fresh && running && states) {
    r.states = *states;
    // A missing key gives 4, a value that is no whole number gives 0, and a 7 is clamped to 4.
    r.win = input_member(daily.json, app.win_key)
                ? static_cast<int>(std::clamp<std::int64_t>(integer(daily.json, app.win_key), 0, 4))
                : 4;
    r.tasks = task_list(input_member(daily.json, app.tasks_key));
    app.last = Remembered{r.states, r.win, now};
  } else if (running && app.last && now - app.last->at < kHold) {
    // The time of the memory is not renewed, so after a good read at 100 s the hold ends at 190 s.
    // Tasks are not remembered and stay empty meanwhile.
    r.states = app.last->states;
    r.win = app.last->win;
  }
  // Does not ask whether the app runs: tokens spent today still count after it was closed.
  if (daily.fresh) {
    r.daily = integer(daily.json, app.daily_key);
    if (app.daily_new_key) r.daily_new = integer(daily.json, app.daily_new_key);
  }
  return r;
}

MainLoop::Records MainLoop::harness_records(const Daily& daily, Health& health) {
  Records records;
  records["codex"] = app_record(daily, cache_.codex_running(), codex_);
  records["workbuddy"] = app_record(daily, cache_.wb_running(), wb_);
  for (const char* id : {"claude", "zcode", "deepseek", "trae"}) {
    try {
      records[id] = d_.sources.snapshot(id);
      health[id] = d_.sources.health(id);
    } catch (const std::exception& e) {
      // The failed source still gets a record, because one_second_pass() looks its id up with
      // at(), which throws on a missing key.
      records[id] = {};
      health[id] = {false, e.what()};
    }
  }
  return records;
}

HarnessSnapshot MainLoop::shown_record(const std::string& source, const Records& records) {
  HarnessSnapshot shown;
  if (source == "off") {
    shown.win = 4;
  } else if (const auto it = records.find(source); it != records.end()) {
    shown = it->second;
  }
  // Logs changes only; last_source_ starts empty, so the first pass logs its source too.
  if (!last_source_ || *last_source_ != source) {
    d_.log.write("键盘显示源: " + source + " S:" + states_text(shown.states) + " W:" + std::to_string(shown.win));
    last_source_ = source;
  }
  return shown;
}

void MainLoop::write_live(const std::string& source, const HarnessSnapshot& shown, const HarnessTokens& tokens,
                          const Records& records, Health health, WallTime now) const {
  LiveStatus live;
  live.sources = std::move(health);
  live.mode = modes_.mode();
  live.harness = source;
  live.layer = modes_.layer();
  live.mapped = modes_.mapped();
  live.states = shown.states;
  live.win = shown.win;
  live.tasks = shown.tasks;
  live.tokens = tokens;
  live.codex_new = records.at("codex").daily_new;
  live.banner = modes_.banner();
  live.updated = local_date_time(now);
  try {
    // Replaced every second: a lost last second is harmless, so it is not flushed to the disk.
    write_file_replace(d_.paths.live(), live_status_json(live).dump(2) + "\n");
  } catch (const std::exception&) {
    // A full disk or a locked folder: the next pass writes the file again, and the keyboard's line
    // below does not wait on it.
  }
}

void MainLoop::write_history(const HarnessTokens& tokens, WallTime now) {
  try {
    history_.update(local_date(now), tokens,
                    std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  } catch (const std::exception&) {
    // The history keeps what it held; the next pass writes today's figures again.
  }
}

void MainLoop::one_second_pass() {
  // Set before the file is read, so a missing or broken daily.json is tried again after a second
  // and not in each iteration.
  last_pass_ = d_.clock.steady();
  const auto daily = read_daily();
  if (!daily) return;
  take_pinned_tasks(daily->json);
  cache_.refresh();
  modes_.update_mode();

  Health health;
  const Records records = harness_records(*daily, health);
  const std::string source = modes_.display_source();
  const HarnessSnapshot shown = shown_record(source, records);
  HarnessTokens tokens{};
  // The figures follow the order of kHarnesses, which gives them no names of their own; an id that
  // harness_records() did not fill would make at() throw and end the pass.
  for (size_t i = 0; i < kHarnesses.size(); ++i) tokens[i] = records.at(std::string(kHarnesses[i].id)).daily;

  // One reading serves both files, so around midnight live.json and the history agree on the date.
  const WallTime now = d_.clock.wall();
  write_live(source, shown, tokens, records, std::move(health), now);
  write_history(tokens, now);
  port_.send_status(status_line(shown.states, source == "off" ? 0 : shown.daily, shown.win));
}

}  // namespace dv::monitor
