/*
 * Turns the per-day token history into JSON text and back, and guards the file on disk against
 * being replaced by less than it held. Loading decides whether saving is allowed: a missing or
 * whole file leaves it open, a damaged one is first moved away, and a file that can't be read or
 * moved blocks every later save and flush. Callers change the history in memory between load and
 * save, and the paced writer decides when the text goes out.
 */
#include "state/daily_history.hpp"

#include <set>

#include "core/bounded_read.hpp"
#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"
#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {
namespace {

// A count in the file: an integer (or integral number); anything else reads as 0.
std::int64_t count_of(const InputJson& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A float counts only when it has no fraction: 12.0 reads as 12, 12.5 as 0.
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  return 0;
}

}  // namespace

HistoryRead parse_daily_history(std::string_view text, DailyHistory& out) {
  out.clear();
  // Days written twice would hide one of them: such a file is not whole.
  bool duplicate = false;
  std::set<std::string> days;
  const InputJson::parser_callback_t watch = [&](int depth, InputJson::parse_event_t event, InputJson& parsed) {
    // The parser itself keeps just one value of a repeated key without reporting it, so keys are
    // watched as they are read. Depth 1 is the day level; the "codex" and "wb" keys inside each
    // day lie deeper and may repeat from day to day.
    if (depth == 1 && event == InputJson::parse_event_t::key && !days.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  text = strip_bom(text);
  // Checked before parsing, so that deeply nested text never reaches the parser.
  if (json_depth(text) > kMaxInputDepth) return HistoryRead::corrupt;
  const InputJson doc = InputJson::parse(text, watch, false);
  if (doc.is_discarded() || !doc.is_object()) return HistoryRead::corrupt;
  bool whole = !duplicate;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const InputJson& v = it.value();
    // The comparison tells a true 0 from a fraction that was read as 0: 12.5 fails it and marks
    // the file as not whole.
    if (v.is_number_integer() || (v.is_number_float() && count_of(v) == v.get<double>())) {
      out[it.key()] = DayTotals{count_of(v), 0};
    } else if (v.is_object()) {
      const auto c = v.find("codex");
      const auto w = v.find("wb");
      // A missing count is 0. A stored "total" isn't read, since it is derived again from the two
      // counts when written.
      out[it.key()] = DayTotals{c == v.end() ? 0 : count_of(*c), w == v.end() ? 0 : count_of(*w)};
    } else {
      whole = false;
    }
  }
  return whole ? HistoryRead::ok : HistoryRead::corrupt;
}

std::string render_daily_history(const DailyHistory& history) {
  dv::OrderedJson j = dv::OrderedJson::object();
  // The map is sorted by day, so equal histories give equal text, which the check for unchanged
  // text relies on.
  for (const auto& [day, t] : history) j[day] = {{"codex", t.codex}, {"wb", t.wb}, {"total", t.total()}};
  return "\xEF\xBB\xBF" + j.dump(2) + "\n";
}

// The paced writer is built from the member path, because the parameter has already been moved
// from. This needs the path to be declared before the writer in the class.
DailyHistoryFile::DailyHistoryFile(std::filesystem::path file, Log log, Clock& clock)
    : file_(std::move(file)), log_(std::move(log)), paced_(file_, clock) {}

DailyHistory& DailyHistoryFile::load(std::int64_t now_epoch_seconds) {
  history_.clear();
  std::error_code ec;
  // No file is a normal first start: the history is empty and saving stays allowed.
  if (!std::filesystem::exists(file_, ec)) return history_;
  std::string text;
  try {
    text = read_bounded_file_or_throw(file_, kMostHistoryBytes, Links::follow);
  } catch (const std::exception& e) {
    // Unreadable now, perhaps readable later: write nothing over it.
    blocked_ = true;
    if (log_) log_(std::string("daily_history.json cannot be read, history not saved: ") + e.what());
    return history_;
  }
  if (parse_daily_history(text, history_) == HistoryRead::ok) return history_;
  const std::filesystem::path aside = file_.string() + ".corrupt-" + std::to_string(now_epoch_seconds);
  // The rename must come before any save. The days that could be parsed stay in memory, and the
  // next save starts a new file with them.
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    blocked_ = true;
    if (log_)
      log_("daily_history.json is damaged and could not be set aside (" + ec.message() + "); history not saved");
  } else if (log_) {
    log_("daily_history.json is damaged; set aside as " + aside.filename().string() + ", keeping the " +
         std::to_string(history_.size()) + " days that could be read");
  }
  return history_;
}

bool DailyHistoryFile::save(bool at_once) {
  if (blocked_) return false;
  try {
    // True means the writer took the text without an error; it may still be waiting for its
    // spacing.
    paced_.write(render_daily_history(history_), at_once);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool DailyHistoryFile::flush() {
  if (blocked_) return false;
  try {
    paced_.flush();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dv::monitor
