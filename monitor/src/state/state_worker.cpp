/*
 * Runs one cycle after another on a thread of its own, each turning the Codex and WorkBuddy
 * readings into one daily state and writing it to daily.json. The day's totals are carried from
 * cycle to cycle, so that at a date change the finished day can be stored with its last known
 * figures. The mutex guards only the stop flag; the sources, totals and history belong to
 * whichever thread runs the cycle. For that reason run_cycle() must not be called from outside
 * while the thread is running.
 */
#include "state/state_worker.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {

namespace {
constexpr std::int64_t kMaxStartTotal = 100'000'000;
constexpr TimeMs kWindowLogEveryMs = 30'000;

// Only the first eight characters of an id count, and the newline keeps neighbours apart: "ab","c"
// and "a","bc" give different keys.
std::string order_key(const std::vector<std::string>& ids) {
  std::string key;
  for (const auto& id : ids) key += (id.size() > 8 ? id.substr(0, 8) : id) + "\n";
  return key;
}

// Answering true also notes the time, so ask only when the line will be logged. A clock set back
// counts as due at once, since otherwise the log could stay silent until the old time is reached
// again.
bool due(std::optional<TimeMs>& last, TimeMs now) {
  if (last && now - *last < kWindowLogEveryMs && now >= *last) return false;
  last = now;
  return true;
}
}  // namespace

// The callbacks capture this, so the worker must stay at its address. log() reads config_, which
// is declared first and so is ready before the others.
StateWorker::StateWorker(StateWorkerConfig config)
    : config_(std::move(config)),
      codex_(config_.codex_home, config_.codex_sessions, config_.clock ? *config_.clock : system_clock()),
      workbuddy_(config_.workbuddy_root),
      history_(
          config_.daily_history_json, [this](std::string_view m) { log(m); },
          config_.clock ? *config_.clock : system_clock()) {
  codex_.set_log([this](std::string_view m) { log(m); });
  workbuddy_.set_log([this](std::string_view m) { log(m); });
}

StateWorker::~StateWorker() { stop(); }

void StateWorker::log(std::string_view message) const {
  if (config_.log) config_.log(message);
}

void StateWorker::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] {
    for (;;) {
      // Runs without the lock, so stop() can set its flag during a cycle. The predicate is tested
      // before waiting, so a notice sent in that time is not lost.
      run_cycle();
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; })) return;
    }
  });
}

void StateWorker::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // Joined before the flush, so no cycle can be changing the history while it is written.
  if (thread_.joinable()) thread_.join();
  history_.flush();  // the last totals, if they waited for the spacing
}

// Catches everything, because an exception leaving the thread's function would terminate the
// process.
std::optional<MonitorDailyState> StateWorker::run_cycle() {
  try {
    return cycle();
  } catch (const std::exception& e) {
    log(std::string("state error: ") + e.what());
  } catch (...) {
    log("state error: unknown failure");
  }
  return std::nullopt;
}

MonitorDailyState StateWorker::cycle() {
  const WallTime now = config_.clock->wall();
  const TimeMs now_ms = to_ms(now);
  const std::string today = local_date(now);

  // day_ is tested as well because first_cycle_ stays true after a cycle that threw; the retry
  // then does not load the history over the totals again.
  if (first_cycle_ && day_.empty()) {
    DailyHistory& h = history_.load(now_ms / 1000);
    const auto it = h.find(today);
    // Out-of-range totals become 0 and are not cut to the limit: -5 and 100,000,001 both give 0,
    // while 100,000,000 is kept.
    auto clamp = [](std::int64_t n) { return n < 0 || n > kMaxStartTotal ? 0 : n; };
    codex_today_ = it == h.end() ? 0 : clamp(it->second.codex);
    wb_today_ = it == h.end() ? 0 : clamp(it->second.wb);
    day_ = today;
  }

  if (today != day_) {
    // Uses the totals of the last finished cycle, as the readings further down already belong to
    // the new day.
    history_.history()[day_] = DayTotals{codex_today_, wb_today_};
    history_.save(/*at_once=*/true);
    day_ = today;
    codex_today_ = wb_today_ = 0;
    log("New day: daily token consumption reset");
  }

  auto running = [this](std::string_view name) { return config_.process_running && config_.process_running(name); };

  MonitorDailyState s;
  const CodexSlots codex = codex_.read(now);
  s.threads = codex.threads;
  s.states = codex.states;
  s.win = codex.win;
  s.daily = codex.daily;
  s.daily_new = codex.daily_new;
  s.codex_running = running("ChatGPT");
  s.tasks = codex.tasks;
  if (due(last_codex_window_log_, now_ms) || first_cycle_) log(codex_window_line(codex));

  s.wb_running = running("WorkBuddy");
  const WorkBuddySlots wb = workbuddy_.read(now, s.wb_running);
  s.wb_threads = wb.threads;
  s.wb_states = wb.states;
  s.wb_win = wb.win;
  s.wb_daily = wb.daily;
  s.wb_tasks = wb.tasks;
  if (const std::string key = order_key(wb.threads); key != last_wb_order_) {
    last_wb_order_ = key;
    log(workbuddy_order_line(wb.threads));
  }
  if (due(last_wb_window_log_, now_ms) || first_cycle_) log(workbuddy_window_line(wb));

  const auto mode_text = read_text_file(MonitorPaths{config_.daily_json.parent_path()}.mode_file(), kMostWordFileBytes);
  s.mode = daily_mode(mode_text ? *mode_text : std::string());
  apply_display(s);
  s.total_daily = s.daily + s.wb_daily;
  s.updated = local_date_time(now);
  // Reached only when both sources were read, so after an earlier failure the next cycle still
  // logs both window lines.
  first_cycle_ = false;

  try {
    // Replaced every cycle (its "updated" moves): a lost last cycle is harmless, so it is not flushed.
    write_file_replace(config_.daily_json, render_daily_json(s));
  } catch (const std::exception&) {
    // The next cycle writes again; readers keep the last whole file meanwhile.
  }

  // Kept for the day change, which needs them after the sources have moved on to the next day.
  codex_today_ = s.daily;
  wb_today_ = s.wb_daily;
  history_.history()[today] = DayTotals{s.daily, s.wb_daily};
  history_.save();
  return s;
}

// The clock and the two callbacks are left unset for the caller to fill in.
StateWorkerConfig default_state_worker_paths(const std::filesystem::path& home,
                                             const std::filesystem::path& monitor_folder) {
  StateWorkerConfig c;
  c.codex_home = home / ".codex";
  c.codex_sessions = c.codex_home / "sessions";
  c.workbuddy_root = home / ".workbuddy";
  c.daily_json = monitor_folder / "daily.json";
  c.daily_history_json = monitor_folder / "daily_history.json";
  return c;
}

}  // namespace dv::monitor
