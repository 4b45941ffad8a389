/*
 * Runs the monitor as one endless loop on a single path of control. Each step reads the keyboard
 * port, pings it, empties the mailbox and, about once a second, gathers the state of all agents.
 * Keys from the port and from the mailbox meet in the same duplicate filter and the same routing.
 * The one-second pass reads the daily file and the other sources, picks the record to display,
 * writes it to disk and sends it to the keyboard last. It also refreshes the id lists that the
 * class keeps between passes.
 */
#include "main_loop.hpp"

#include <chrono>

#include "core/files.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "live_files.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {
namespace {

constexpr Millis kIteration{30};
constexpr auto kPassInterval = std::chrono::seconds(1);
constexpr auto kFresh = std::chrono::seconds(30);
constexpr auto kHold = std::chrono::seconds(90);

// Dropped items close the gap: ["a", "", "b"] becomes a, b.
std::vector<std::string> non_empty_texts(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
  return out;
}

// All or nothing: a wrong length or one non-integer rejects the whole list, so a half-read state
// is never shown.
std::optional<std::array<int, 4>> slot_states(const Json& v) {
  if (!v.is_array() || v.size() != 4) return std::nullopt;
  std::array<int, 4> s{};
  for (size_t i = 0; i < 4; ++i) {
    if (!v[i].is_number_integer()) return std::nullopt;
    s[i] = v[i].get<int>();
  }
  return s;
}

// Missing and non-numeric values count as 0, and fractions are cut off, so 12.9 gives 12.
std::int64_t integer(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

// Stops at four objects; other values are skipped without using up a place. The dump and parse
// convert each item to the ordered JSON type.
OrderedJson task_list(const Json& v) {
  OrderedJson out = OrderedJson::array();
  if (!v.is_array()) return out;
  for (const auto& t : v) {
    if (out.size() == 4) break;
    if (t.is_object()) out.push_back(OrderedJson::parse(t.dump()));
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
  // Set before the query, so a failing query is also not repeated within the second.
  last_ = now;
  try {
    bool codex = false, wb = false;
    for (const auto& p : processes_.processes()) {
      codex = codex || p.name == "ChatGPT";
      wb = wb || p.name == "WorkBuddy";
    }
    // Stored only after the full walk, so an exception halfway leaves both earlier answers intact.
    codex_ = codex;
    wb_ = wb;
  } catch (const std::exception&) {
    // Keeps the last answer; the next refresh asks again.
  }
}

MainLoop::MainLoop(MainLoopDeps deps)
    : d_(std::move(deps)),
      modes_(d_.paths, d_.clock, d_.log),
      port_(d_.ports, d_.clock, d_.log),
      dedup_(d_.clock),
      cache_(d_.processes, d_.clock),
      last_pass_(d_.clock.steady()) {
  modes_.restore_followed();
}

void MainLoop::run() {
  for (;;) {
    iteration();
    d_.clock.sleep(kIteration);
  }
}

void MainLoop::iteration() {
  try {
    step();
  } catch (const std::exception& e) {
    d_.log.write(std::string("Error: ") + e.what());
    // After an error the port is dropped, and search_if_due can look for it again in a later step.
    port_.close();
  }
}

void MainLoop::step() {
  port_.search_if_due();
  if (port_.is_open()) {
    if (const auto text = port_.read()) {
      // This inner try keeps a failure in the port's text or its keys from skipping the ping, the
      // mailbox and the pass of the same step. A throw from read() itself goes to iteration().
      try {
        handle_port_text(scanner_.feed(*text, d_.clock.steady()));
      } catch (const std::exception& e) {
        d_.log.write(std::string("Port read error: ") + e.what());
        port_.close();
      }
    }
  }
  port_.ping_if_due();
  process_mailbox();
  if (d_.clock.steady() - last_pass_ > kPassInterval) one_second_pass();
}

void MainLoop::handle_port_text(const KeyboardEvents& ev) {
  for (int key : ev.keys)
    if (dedup_.accept(key)) take_key(key);
  for (int layer : ev.layers) modes_.update_layer(layer);
}

// The mode is updated before the target is asked for, so a press goes by the current mode and not
// by that of the last pass.
void MainLoop::take_key(int key) {
  cache_.refresh();
  modes_.update_mode();
  route_key(key, modes_.key_target(), d_.opener, d_.log);
}

void MainLoop::process_mailbox() {
  std::optional<std::string> text;
  try {
    text = take_mailbox(d_.paths.mailbox());
  } catch (const std::exception&) {
    return;  // left as it is; read again in the next iteration
  }
  if (!text) return;
  // Layers bypass the duplicate filter; only keys go through it, and a rejected key is not logged
  // either.
  for (const auto& cmd : parse_mailbox(*text)) {
    if (cmd.kind == MailboxCommand::Kind::layer) {
      modes_.update_layer(cmd.value);
    } else if (dedup_.accept(cmd.value)) {
      d_.log.write("收到 BLE 按键 K:" + std::to_string(cmd.value) + " " + local_clock_time_millis(d_.clock.wall()));
      take_key(cmd.value);
    }
  }
}

// Picks between three results: a fresh record, the remembered one, or the defaults. Only a fresh,
// valid record renews the memory, so a running app's lights hold for less than 90 seconds after
// it: still there at 89, gone at 90. Tasks are not held over, and token counts need fresh data.
HarnessSnapshot MainLoop::app_record(const Json& daily, bool fresh, bool running, const char* states_key,
                                     const char* win_key, const char* tasks_key, const char* daily_key,
                                     const char* daily_new_key, std::optional<Remembered>& remembered) {
  HarnessSnapshot r;
  const SteadyTime now = d_.clock.steady();
  const auto states = daily.contains(states_key) ? slot_states(daily[states_key]) : std::nullopt;
  if (fresh && running && states) {
    r.states = *states;
    r.win = daily.contains(win_key) ? static_cast<int>(integer(daily, win_key)) : 4;
    r.tasks = task_list(daily.value(tasks_key, Json::array()));
    remembered = Remembered{r.states, r.win, now};
  } else if (running && remembered && now - remembered->at < kHold) {
    r.states = remembered->states;
    r.win = remembered->win;
  }
  if (fresh) {
    r.daily = integer(daily, daily_key);
    if (daily_new_key) r.daily_new = integer(daily, daily_new_key);
  }
  return r;
}

void MainLoop::one_second_pass() {
  // Set first, so an early return below also waits for the next interval instead of retrying every
  // 30 ms.
  last_pass_ = d_.clock.steady();
  const auto text = read_text_file(d_.paths.daily());
  if (!text) return;
  Json daily;
  try {
    daily = Json::parse(*text);
  } catch (const Json::exception&) {
    return;  // being rewritten or broken: no data this second
  }
  if (!daily.is_object()) return;

  // The two lists differ when their key is absent: threads becomes empty, while wb_threads keeps
  // the ids from an earlier pass.
  thread_ids_ = non_empty_texts(daily.value("threads", Json::array()));
  if (daily.contains("wb_threads")) wb_thread_ids_ = non_empty_texts(daily["wb_threads"]);
  cache_.refresh();
  modes_.update_mode();

  // Stays false when the time stamp is missing or does not parse, so such a file counts as old. A
  // stamp of 30 seconds ago is still fresh.
  bool fresh = false;
  if (const auto it = daily.find("updated"); it != daily.end() && it->is_string()) {
    if (const auto at = parse_local_date_time(it->get<std::string>())) fresh = d_.clock.wall() - *at <= kFresh;
  }

  std::map<std::string, HarnessSnapshot> records;
  records["codex"] = app_record(daily, fresh, cache_.codex_running(), "states", "win", "tasks", "daily", "daily_new", codex_last_);
  records["workbuddy"] = app_record(daily, fresh, cache_.wb_running(), "wb_states", "wb_win", "wb_tasks", "wb_daily",
                                    nullptr, wb_last_);
  std::map<std::string, SourceHealth> health;
  for (const char* id : {"claude", "zcode", "deepseek", "trae"}) {
    // Each source has its own try: one that fails shows an empty record and its error text, and
    // the others are still read.
    try {
      records[id] = d_.sources.snapshot(id);
      health[id] = d_.sources.health(id);
    } catch (const std::exception& e) {
      records[id] = {};
      health[id] = {false, e.what()};
    }
  }

  const std::string source = modes_.display_source();
  HarnessSnapshot shown;
  if (source == "off") {
    shown.win = 4;
  } else if (records.count(source)) {
    shown = records[source];
  }

  HarnessTokens tokens{};
  // The lookup creates an empty record for an agent that has none, so its slot gets the default
  // count.
  for (size_t i = 0; i < kHarnesses.size(); ++i) tokens[i] = records[std::string(kHarnesses[i].id)].daily;

  if (!last_source_ || *last_source_ != source) {
    d_.log.write("键盘显示源: " + source + " S:" + states_text(shown.states) + " W:" + std::to_string(shown.win));
    last_source_ = source;
  }

  LiveStatus live;
  live.sources = health;
  live.mode = modes_.mode();
  live.harness = source;
  live.layer = modes_.layer();
  live.mapped = modes_.mapped();
  live.states = shown.states;
  live.win = shown.win;
  live.tasks = shown.tasks;
  live.tokens = tokens;
  live.codex_new = records["codex"].daily_new;
  live.banner = modes_.banner();
  const WallTime now = d_.clock.wall();
  live.updated = local_date_time(now);
  // Failed writes are swallowed separately, so a full disk, for example, does not keep the status
  // from reaching the keyboard.
  try {
    write_file_atomic(d_.paths.live(), live_status_json(live).dump(2) + "\n");
  } catch (const std::exception&) {
  }
  try {
    update_harness_history(d_.paths.harness_history(), local_date(now), tokens,
                           std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(), d_.log);
  } catch (const std::exception&) {
  }
  port_.send_status(status_line(shown.states, source == "off" ? 0 : shown.daily, shown.win));
}

}  // namespace dv::monitor
