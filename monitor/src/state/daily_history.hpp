#pragma once
// "daily_history.json": Codex and WorkBuddy tokens per local day, kept for ever.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/paced_file.hpp"
#include "core/clock.hpp"

namespace dv::monitor {

struct DayTotals {
  std::int64_t codex = 0, wb = 0;
  std::int64_t total() const { return codex + wb; }
  bool operator==(const DayTotals&) const = default;
};

using DailyHistory = std::map<std::string, DayTotals>;  // "yyyy-MM-dd" -> totals

enum class HistoryRead { missing, ok, corrupt };

// Parses the file's text (BOM allowed; a bare integer day counts as Codex only). `corrupt` when the
// text does not parse, is not an object, or a day holds neither an object nor an integer; the days
// that could be read are still returned.
HistoryRead parse_daily_history(std::string_view text, DailyHistory& out);
// Indented by 2, with a UTF-8 byte-order mark.
std::string render_daily_history(const DailyHistory& history);

// The history file as the worker keeps it: loaded once, saved whole through a temporary file, at
// most once per PacedFile::kSpacing (5 s) while today's totals grow. A file that cannot be read
// whole is renamed aside to "daily_history.json.corrupt-<epoch>" (and logged) before anything is
// written, so its days are never replaced by a shorter history.
class DailyHistoryFile {
 public:
  using Log = std::function<void(std::string_view)>;
  DailyHistoryFile(std::filesystem::path file, Log log, Clock& clock);

  DailyHistory& load(std::int64_t now_epoch_seconds);
  DailyHistory& history() { return history_; }
  // False when not written (kept in memory; the next save tries again). A history whose text is the
  // one last written is not written again; one saved within the spacing of the last write goes out
  // with a later save or flush(), unless `at_once` (a day's last totals).
  bool save(bool at_once = false);
  // Writes the history if it waits for the spacing; false when that write failed.
  bool flush();

 private:
  std::filesystem::path file_;
  Log log_;
  DailyHistory history_;
  bool blocked_ = false;  // the file on disk could not be read or set aside: never written over
  PacedFile paced_;
};

}  // namespace dv::monitor
