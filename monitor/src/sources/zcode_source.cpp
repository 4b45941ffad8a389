/*
 * Builds a snapshot of pinned tasks and today's tokens by joining two SQLite files on the task id.
 * The index says which tasks are visible and which of those are pinned; the agent database then
 * gives activity for the pinned ids and a token sum for the visible ones. Values arrive as loosely
 * typed columns, so small helpers turn them into numbers, texts and times first. A process check
 * runs before the short-lived cache is consulted, and it also decides at the end whether the slots
 * are shown or reset.
 */
#include "sources/zcode_source.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/json.hpp"
#include "core/local_time.hpp"
#include "sources/sqlite_read.hpp"
#include "transcripts/task_detail.hpp"
#include "transcripts/transcript_values.hpp"

namespace dv::monitor {
namespace fs = std::filesystem;

namespace {

// A value where a number is expected: an integer, or a text holding one; anything else 0.
std::int64_t number_of(const SqlValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* s = std::get_if<std::string>(&v)) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(s->c_str(), &end);
    // The whole text must be a number, so "12x" and "" give 0 while "1e3" gives 1000. The range
    // test is written as a negation so that NaN, which fails every comparison, also ends as 0. It
    // keeps the cast below within 64 bits; a fraction is cut off, "12.9" to 12.
    if (end == s->c_str() || *end != '\0' || errno == ERANGE || !(d >= -9.2e18 && d <= 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

// An integer column is turned into decimal text, so an id stored as a number still compares and
// binds as text. Other kinds give an empty text, which the id check then refuses.
std::string text_of(const SqlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  return {};
}

bool has_value(const SqlValue& v) { return !std::holds_alternative<std::monostate>(v); }

// A time column as the transcripts' times are read: Unix ms above 1e11, else Unix seconds; a text
// as ISO 8601.
std::optional<TimeMs> column_time(const SqlValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    // The value is wrapped as JSON because the shared time reader takes a JSON value; both
    // branches so follow the same rules as transcript times.
    const Json j(*n);
    return transcript_time(&j);
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    const Json j(*s);
    return transcript_time(&j);
  }
  return std::nullopt;
}

// A list of ids as one bound parameter, read in SQL through json_each.
std::string id_list(const std::vector<std::string>& ids) { return Json(ids).dump(); }

// The slot query: sessions among the pinned ids, newest first, with the signals that the agent is
// still working and the latest tool call. Several signals are needed because a turn's usage row is
// written only when the turn ends.
constexpr const char* kSlotsSql = R"sql(
WITH recent(since) AS (SELECT CAST(strftime('%s','now') AS INTEGER) * 1000 - 1800000)
SELECT COALESCE(s.time_updated, s.time_created, 0) AS t,
  CASE WHEN EXISTS (SELECT 1 FROM tool_usage u, recent WHERE u.session_id = s.id AND u.completed_at IS NULL
                      AND u.status = 'running' AND u.started_at >= recent.since)
         OR EXISTS (SELECT 1 FROM model_usage m, recent WHERE m.session_id = s.id AND m.started_at IS NOT NULL
                      AND (m.completed_at IS NULL OR m.completed_at = 0) AND m.started_at >= recent.since)
         OR EXISTS (SELECT 1 FROM turn_usage tu, recent WHERE tu.session_id = s.id AND tu.started_at IS NOT NULL
                      AND (tu.completed_at IS NULL OR tu.completed_at = 0) AND tu.started_at >= recent.since)
         OR EXISTS (SELECT 1 FROM message g, recent WHERE g.session_id = s.id AND json_valid(g.data)
                      AND json_extract(g.data, '$.role') = 'assistant'
                      AND json_extract(g.data, '$.time.completed') IS NULL AND g.time_created >= recent.since)
       THEN 1 ELSE 0 END,
  s.id, s.title, s.directory,
  (SELECT u.tool_name FROM tool_usage u WHERE u.session_id = s.id ORDER BY u.started_at DESC LIMIT 1),
  (SELECT COALESCE(u.completed_at, u.started_at) FROM tool_usage u WHERE u.session_id = s.id
     ORDER BY u.started_at DESC LIMIT 1)
FROM session s
WHERE (s.time_archived IS NULL OR s.time_archived = 0) AND s.id IN (SELECT value FROM json_each(?1))
ORDER BY t DESC LIMIT 4
)sql";

// Sums the turns that began at or after ?1 for the ids in ?2. A turn without a start time counts
// as started at 0 and so falls before midnight; the outer COALESCE gives 0 when no row matches,
// where SUM alone gives NULL.
constexpr const char* kDailySql = R"sql(
SELECT COALESCE(SUM(computed_total_tokens), 0) FROM turn_usage
WHERE COALESCE(started_at, 0) >= ?1 AND session_id IN (SELECT value FROM json_each(?2))
)sql";

}  // namespace

bool is_zcode_task_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // Compares plain ASCII ranges instead of using the locale-dependent character classes, so bytes
  // of non-ASCII letters are refused.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
  });
}

// Only builds the paths; the files are opened per snapshot. The process view and clock are held by
// reference and must outlive this object.
ZcodeSource::ZcodeSource(fs::path home, ProcessView& processes, Clock& clock)
    : index_(home / ".zcode" / "v2" / "tasks-index.sqlite"),
      agent_db_(home / ".zcode" / "cli" / "db" / "db.sqlite"),
      processes_(processes),
      clock_(clock) {}

bool ZcodeSource::app_running() {
  return std::any_of(std::begin(kZcodeProcessNames), std::end(kZcodeProcessNames),
                     [&](std::string_view n) { return processes_.running(n); });
}

HarnessSnapshot ZcodeSource::snapshot(WallTime now) {
  const SteadyTime steady = clock_.steady();
  const bool running = app_running();
  // The cache serves only while the app runs, so closing the app shows at the next call instead of
  // up to 2 s later. Age is measured on the steady clock, which changes to the wall time don't
  // affect.
  if (running && cached_ && steady - cached_->first < std::chrono::seconds(2)) return cached_->second;

  HarnessSnapshot s;
  // Starts as unavailable, so the early return below already carries the reason. That return isn't
  // cached, and the next call looks for the files again.
  s.health = SourceHealth{false, std::string(kZcodeIndexMissing)};
  std::error_code ec;
  if (!fs::is_regular_file(agent_db_, ec) || !fs::is_regular_file(index_, ec)) return s;

  bool has_pinned = false;
  // Column 1 of each table_info row is the column's name. The check comes first because naming an
  // absent column would make the task query fail.
  for (const auto& row : read_sqlite_rows(index_, "PRAGMA table_info(tasks)", {}, 64))
    if (row.size() > 1 && text_of(row[1]) == "pinned") has_pinned = true;
  // This text goes into the SQL twice, as a result column and as a sort key. The CAST matters for
  // the sort: SQLite takes a bare integer in ORDER BY as a column position, and 0 is out of range.
  // Both choices are fixed literals, so no data reaches the SQL text.
  const std::string pin = has_pinned ? "COALESCE(pinned,0)" : "CAST(0 AS INTEGER)";
  const auto rows = read_sqlite_rows(index_,
                                     "SELECT task_id, " + pin +
                                         " FROM tasks WHERE (archived IS NULL OR archived = 0) AND "
                                         "(deleted IS NULL OR deleted = 0) ORDER BY " +
                                         pin + " DESC, updated_at DESC LIMIT 500",
                                     {}, 500);
  std::vector<std::string> visible, pinned;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    const std::string id = text_of(row[0]);
    // The first row of a repeated id wins. Rows come pinned first, so a task listed both ways
    // counts as pinned.
    if (!is_zcode_task_id(id) || !seen.insert(id).second) continue;
    visible.push_back(id);
    if (number_of(row[1]) > 0) pinned.push_back(id);
  }
  // Without the pin column the health is false and no slot can fill, but the visible tasks still
  // count towards today's tokens.
  s.health = SourceHealth{has_pinned, has_pinned ? std::string() : std::string(kZcodeNoPinColumn)};
  if (visible.empty()) return s;

  if (!pinned.empty()) {
    const std::int64_t now_ms = to_ms(now);
    const auto slots = read_sqlite_rows(agent_db_, kSlotsSql, {id_list(pinned)}, 4);
    for (const auto& row : slots) {
      // Seven columns are read by position: time, busy flag, id, title, directory, latest tool and
      // that tool's time. Their order must match the SELECT of the slot query.
      if (row.size() < 7 || s.win >= 4) break;
      TaskDetail detail;
      detail.title = text_of(row[3]);
      detail.project = task_project(text_of(row[4]));
      if (const std::string tool = text_of(row[5]); !tool.empty())
        set_task_activity(detail, "最近工具", column_time(row[6]), tool);
      s.tasks.push_back(to_json(new_live_task_detail(text_of(row[2]), detail, nullptr)));
      const std::int64_t t = number_of(row[0]);
      // The query gives 0 when a session has neither an update nor a creation time. Its age then
      // becomes huge, so the slot ends as 0 even if it is busy.
      const bool has_time = has_value(row[0]) && t != 0;
      // Values below 1e11 are seconds: 1,700,000,000 becomes 1,700,000,000,000 ms, while a value
      // already in ms stays as it is.
      const std::int64_t t_ms = t < 100'000'000'000 ? t * 1000 : t;
      const double age_min = has_time ? static_cast<double>(now_ms - t_ms) / 60000.0 : 1e18;
      const bool busy = number_of(row[1]) == 1;
      // Busy and touched within 15 minutes gives 1; otherwise touched within 5 minutes gives 2;
      // the rest give 0. A busy session 10 minutes old is 1, an idle one 4 minutes old is 2, and a
      // busy one 20 minutes old is 0.
      s.states[static_cast<size_t>(s.win)] = busy && age_min <= 15 ? 1 : age_min <= 5 ? 2 : 0;
      ++s.win;
    }
  }
  // Uses the visible ids, not just the pinned ones, so unpinned work counts too. If the query
  // yields nothing, the total keeps its initial value.
  if (const auto total = read_sqlite_scalar(agent_db_, kDailySql, {local_midnight(to_ms(now)), id_list(visible)}))
    s.daily = std::max<std::int64_t>(0, number_of(*total));

  // Resets the slots only after the queries, so a closed app still reports the tokens it used
  // today.
  if (!running) {
    s.states = {3, 3, 3, 3};
    s.win = 0;
    s.tasks = OrderedJson::array();
  }
  cached_.emplace(steady, s);
  return s;
}

}  // namespace dv::monitor
