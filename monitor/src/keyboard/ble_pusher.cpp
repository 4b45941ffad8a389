/*
 * Sends the monitor's status to the keyboard over a Bluetooth LE link and files the keys that come
 * back in the mailbox. One loop does the work: it checks for the USB keyboard, connects when
 * needed, then writes status, pings and polls, each at its own interval. Status is composed from
 * daily.json and live.json, while keys from notifications and from polling meet in forward_key. A
 * link must be attached before the loop runs, and the failure count is shared by connecting,
 * writing and unexpected errors.
 */
#include "keyboard/ble_pusher.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include "common/input_fields.hpp"
#include "core/json_input.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "family/family_members.hpp"
#include "keyboard/line_protocol.hpp"
#include "keyboard/status_port.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "platform/file_lock.hpp"

namespace dv::monitor {

using namespace std::chrono_literals;

namespace {

constexpr auto kUsbCheckEvery = 2s;
constexpr auto kStatusEvery = 2s;
constexpr auto kPingEvery = 15s;
constexpr auto kPollEvery = 100ms;
constexpr auto kPause = 100ms;
constexpr auto kFirstBackoff = 30s;
constexpr auto kLongestBackoff = 60s;
constexpr auto kFresh = 30s;
constexpr auto kHoldOver = 90s;
constexpr auto kKeyDedup = 5s;
constexpr std::size_t kMailboxKeep = 8;
constexpr int kFailureLimit = 3;
constexpr auto kCallLimit = 8000ms;

bool due(const std::optional<SteadyTime>& last, SteadyTime now, std::chrono::milliseconds every) {
  // Something never done is due at once. The comparison is strict, so at exactly the interval it
  // is not due yet.
  return !last || now - *last > every;
}

const char* word(bool b) { return b ? "True" : "False"; }

// live.json and daily.json are written by the monitor, but read like any file from outside:
// nesting bounded before parsing, numbers checked for range before they are converted.
std::optional<InputJson> read_json(const std::filesystem::path& file) {
  const auto text = read_text_file(file, kMostDailyBytes);
  if (!text) return std::nullopt;
  InputJson j = parse_input_json(*text);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// A document without a readable "updated" time is stale; an age of exactly 30 s still counts as
// fresh.
bool fresh(const std::optional<InputJson>& doc, WallTime now) {
  if (!doc) return false;
  const auto updated = input_text(*doc, "updated");
  if (!updated) return false;
  const auto at = parse_local_date_time(*updated);
  return at && now - *at <= kFresh;
}

// A number cut to its whole part; none for anything else or outside [lo, hi].
std::optional<std::int64_t> whole_part(const InputJson& v, std::int64_t lo, std::int64_t hi) {
  std::optional<std::int64_t> n;
  if (v.is_number_integer()) {
    n = input_whole_number(v);
  } else if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // The range is tested before the cast because converting a double that does not fit is
    // undefined; NaN fails both comparisons. Truncation goes toward zero: 3.9 gives 3 and -3.9
    // gives -3.
    if (d >= static_cast<double>(lo) && d <= static_cast<double>(hi)) n = static_cast<std::int64_t>(d);
  }
  if (n && (*n < lo || *n > hi)) n.reset();
  return n;
}

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min(), kIntMax = std::numeric_limits<int>::max();
// 2^62: far beyond any count of tokens, and exact as a double.
constexpr std::int64_t kMaxTokens = std::int64_t{1} << 62;

// Each field only when present with the right shape; the rest keeps its default.
void take_states(const InputJson& doc, const char* key, PushedStatus& s) {
  const InputJson* list = input_member(doc, key);
  if (!list || !list->is_array()) return;
  // An element with the wrong shape leaves its own slot at the default and does not shift the ones
  // after it.
  for (std::size_t i = 0; i < s.states.size() && i < list->size(); ++i)
    if (const auto n = whole_part((*list)[i], kIntMin, kIntMax)) s.states[i] = static_cast<int>(*n);
}
void take_win(const InputJson& doc, const char* key, PushedStatus& s) {
  if (const InputJson* v = input_member(doc, key))
    if (const auto n = whole_part(*v, kIntMin, kIntMax)) s.win = static_cast<int>(*n);
}
// Tells whether a count was taken, so that the caller can fall back to another field.
bool take_tokens(const InputJson& doc, const char* key, PushedStatus& s) {
  const InputJson* v = input_member(doc, key);
  const auto n = v ? whole_part(*v, -kMaxTokens, kMaxTokens) : std::nullopt;
  if (!n) return false;
  s.tokens = *n;
  return true;
}

// The first "L:" with one or two digits, when its value is a layer (0 to 15).
std::optional<int> layer_report(std::string_view text) {
  for (auto at = text.find("L:"); at != std::string_view::npos; at = text.find("L:", at + 1)) {
    std::size_t i = at + 2;
    int value = 0, digits = 0;
    while (i < text.size() && digits < 2 && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + (text[i++] - '0'), ++digits;
    if (digits == 0) continue;
    // "L:x L:3" gives 3, since a mark without digits is skipped. "L:16 L:3" gives nothing, because
    // an out-of-range number ends the search.
    if (value <= 15) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

// Appends the line and keeps the last lines of the file, all under the mailbox's lock.
void append_keeping_last(const std::filesystem::path& mailbox, const std::string& line) {
  auto file = platform::LockedFile::open(mailbox, true);
  std::string text = file->read_all();
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  text += line + "\n";
  std::vector<std::size_t> starts{0};
  // The loop stops before the last character, so the final newline does not open an empty extra
  // line.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  if (starts.size() <= kMailboxKeep) {
    file->append(line + "\n");
    return;
  }
  file->truncate();
  // With nine lines the copy starts at starts[1], which drops the oldest and keeps eight.
  file->append(std::string_view(text).substr(starts[starts.size() - kMailboxKeep]));
}

}  // namespace

BlePusher::BlePusher(MonitorPaths paths, Clock& clock, const MonitorLog& log, std::function<bool()> usb_present)
    : paths_(std::move(paths)),
      clock_(clock),
      log_(log),
      usb_present_(std::move(usb_present)),
      status_log_(log, clock, 30s) {}

void BlePusher::forward_key(int key, KeySource source) {
  const auto now = clock_.steady();
  {
    std::lock_guard lock(keys_mutex_);
    // A notified key is always filed and its time noted. A polled one is dropped when the same key
    // was notified under 5 s ago: notified at 10 s, a poll at 13 s is dropped and one at 15 s
    // passes. The mutex covers only this table, not the file write.
    if (source == KeySource::notify) {
      notified_[key] = now;
    } else if (const auto it = notified_.find(key); it != notified_.end() && now - it->second < kKeyDedup) {
      return;
    }
  }
  try {
    append_keeping_last(paths_.mailbox(), key_line(key));
    log_.write("BLE " + key_line(key) + " 命令到达(" + (source == KeySource::notify ? "notify" : "poll") + ") " +
               local_clock_time_millis(clock_.wall()));
  } catch (const std::exception&) {
    // A key that cannot be filed is dropped; the next one tries again.
  }
}

// Returns nothing only when daily.json gives no object. In other cases there is a status to send:
// a current one, the held one or the defaults.
std::optional<PushedStatus> BlePusher::compose_status() {
  const auto daily = read_json(paths_.daily());
  if (!daily) return std::nullopt;
  const auto live = read_json(paths_.live());
  const WallTime wall = clock_.wall();
  // One fresh file is enough for either to be used.
  const bool is_fresh = fresh(daily, wall) || fresh(live, wall);

  PushedStatus s;
  bool used = false;
  if (live && is_fresh) {
    take_states(*live, "states", s);
    take_win(*live, "win", s);
    const auto harness = input_text(*live, "harness");
    const InputJson* today = input_member(*live, "tokens_today");
    const bool by_harness = harness && !harness->empty() && today && take_tokens(*today, harness->c_str(), s);
    // The total stands in when the current harness has no usable count of its own.
    if (!by_harness) take_tokens(*live, "tokens_today_total", s);
    used = true;
  } else if (is_fresh) {
    const std::string mode = input_text(*daily, "mode").value_or("");
    if (mode == "workbuddy") {
      take_states(*daily, "wb_states", s), take_win(*daily, "wb_win", s), take_tokens(*daily, "wb_daily", s);
      used = true;
    } else if (mode == "codex" || mode.empty()) {
      // A missing mode is read as "codex". Any other mode uses nothing from daily.json and falls
      // through to the held status.
      take_states(*daily, "states", s), take_win(*daily, "win", s), take_tokens(*daily, "daily", s);
      used = true;
    }
  }
  const auto now = clock_.steady();
  if (used) {
    held_ = {s, now};
    return s;
  }
  // A short gap in the monitor's updates does not blank the keyboard.
  const auto mode = read_text_file(paths_.mode_file(), kMostWordFileBytes);
  const bool off = mode && normalized_word(*mode) == "off";
  // A status taken at 100 s is repeated until just before 190 s. Mode "off" ends this at once, so
  // the defaults are sent.
  if (!off && held_ && now - held_->second < kHoldOver) return held_->first;
  return PushedStatus{};
}

void BlePusher::count_failure() {
  // The first two failures only count; the third drops the link and starts the count again,
  // leaving the reconnect to a later iteration.
  if (++failures_ < kFailureLimit) return;
  link_->disconnect();
  failures_ = 0;
}

void BlePusher::write_status() {
  // While the USB keyboard is present nothing is composed or sent, even over a link that is still
  // up.
  const auto status = usb_ ? std::nullopt : compose_status();
  if (!status) {
    status_log_.write(std::string("S: 跳过推送 usb=") + word(usb_) +
                      " json=" + word(read_json(paths_.daily()).has_value()));
    return;
  }
  const std::string line = status_line(status->states, status->tokens, status->win);
  if (link_->send_line(line)) {
    failures_ = 0;
    status_log_.write(std::string("S: 推送成功 usb=") + word(usb_) + " " + line.substr(0, line.size() - 1));
    return;
  }
  // Tested before count_failure, which sets the count back to zero on the third failure.
  if (failures_ + 1 >= kFailureLimit) log_.write("3 consecutive write failures, reconnecting");
  count_failure();
}

void BlePusher::iteration() {
  try {
    auto now = clock_.steady();
    if (due(usb_checked_, now, kUsbCheckEvery)) {
      usb_ = usb_present_();
      usb_checked_ = now;
    }
    // USB presence prevents new connections but does not close an existing one.
    if (!link_->connected() && !usb_) {
      if (!link_->connect()) {
        const auto wait = backoff_;
        // Failed attempts wait 30 s, then 60 s each; a successful connection resets the wait to 30
        // s.
        backoff_ = std::min<std::chrono::seconds>(kLongestBackoff, 2 * wait);
        ++failures_;
        const auto s = std::to_string(wait.count());
        log_.write("BLE 连接失败，" + s + " 秒后重试（退避 " + s + " s）");
        clock_.sleep(wait);
        return;
      }
      failures_ = 0;
      backoff_ = kFirstBackoff;
      // Connecting can take a while, so the time is read again before the intervals below are
      // judged.
      now = clock_.steady();
    }
    if (!link_->connected()) return;
    if (due(status_written_, now, kStatusEvery)) {
      // Noted before the write, so a failed write also waits the full interval before the next
      // try.
      status_written_ = now;
      write_status();
    }
    // Asked again because a failed status write may just have disconnected the link. The ping's
    // own result is not counted.
    if (link_->connected() && due(pinged_, now, kPingEvery)) {
      pinged_ = now;
      link_->send_line(kPingLine);
    }
    if (link_->connected() && due(polled_, now, kPollEvery)) {
      polled_ = now;
      if (const auto text = link_->read()) {
        if (const auto key = first_key_digit(*text); key && *key >= 1 && *key <= 4) forward_key(*key, KeySource::poll);
        if (const auto layer = layer_report(*text))
          append_mailbox_line(paths_.mailbox(), "L:" + std::to_string(*layer));
      }
    }
  } catch (const std::exception& e) {
    log_.write(std::string("error: ") + e.what());
    // An exception counts like a failed write, so repeated errors also lead to a reconnect.
    count_failure();
  }
}

void BlePusher::run() {
  for (;;) {
    iteration();
    clock_.sleep(kPause);
  }
}

int run_ble_pusher(const MonitorPaths& paths) {
  Clock& clock = system_clock();
  const MonitorLog log(paths.log(), "PUSH: ", clock);
  // The supervisor restarts a child that ends, and gives up after three restarts in a minute: a
  // second pusher waits for the first one to go instead of ending.
  auto lock = platform::try_lock_name(pusher_lock_name());
  while (!lock) {
    clock.sleep(5s);
    lock = platform::try_lock_name(pusher_lock_name());
  }
  log.write("pusher started");
  // Read only once the name is held, so a pusher that waited long sees the mode as it is now.
  if (const auto mode = read_text_file(paths.mode_file(), kMostWordFileBytes);
      mode && normalized_word(*mode) == "off") {
    log.write("monitor mode is off, ble-pusher exits");
    return 0;
  }
  const SysfsRoots roots = device_roots_from_environment();
  BlePusher pusher(paths, clock, log, [roots] { return keyboard_serial_port_present(roots); });
  // The link's callback refers to the pusher, so the pusher is declared first and outlives the
  // link. That is why the link is attached afterwards and not passed to the constructor.
  GattStatusLink link(platform::ble::system_facility(kCallLimit), log, clock,
                      [&pusher](int key) { pusher.forward_key(key, KeySource::notify); });
  pusher.attach(link);
  pusher.run();
}

}  // namespace dv::monitor
