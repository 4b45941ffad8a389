#pragma once
// Incremental reader of the agents' JSON-lines transcripts (Codex rollouts, Claude Code and
// WorkBuddy conversations): each observation reads only the lines appended since the last one and
// turns the records into a task state, token counts and a task description.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "record_time.hpp"
#include "core/json.hpp"
#include "platform/file_stamp.hpp"
#include "task_detail.hpp"

namespace dv::monitor {

enum class Provider { codex, claude, workbuddy };
std::string_view provider_name(Provider p);

enum class Marker { none, started, completed, aborted };
std::string_view marker_name(Marker m);

inline constexpr std::string_view kRecordsUnparsed = "Some transcript records could not be parsed";
inline constexpr std::string_view kTranscriptReadFailed = "Transcript read failed";

struct TranscriptObservation {
  int state = 0;  // 0 idle, 1 running, 2 done
  std::int64_t total = 0;  // tokens counted from the whole file
  std::int64_t daily = 0;  // tokens of records dated today (local)
  std::int64_t daily_new = 0;  // Codex: today's tokens less cached input
  std::optional<TimeMs> last;  // last record that counts as activity
  Marker marker = Marker::none;
  std::int64_t size = 0;
  std::string error;  // "", kRecordsUnparsed or kTranscriptReadFailed
  TaskDetail detail;  // empty when error is kTranscriptReadFailed
};

// Response identity -> what was counted for it (Claude Code, WorkBuddy).
struct CountedResponse {
  std::int64_t total = 0;
  std::string day;
};

// One file's reading state; see TranscriptCache.
struct TranscriptCacheEntry {
  std::string day;  // local date the entry was started on
  platform::FileStamp identity;  // the file as it was at the last read
  std::int64_t offset = 0;  // end of the last complete line consumed
  Marker marker = Marker::none;
  std::optional<TimeMs> last;
  std::string turn;  // Codex: turn id of the last task start
  std::int64_t total = 0;
  std::int64_t previous = 0, cached = 0;  // Codex: last cumulative total and cached-input total
  std::int64_t daily = 0, daily_new = 0;
  TaskDetail detail;
  std::unordered_map<std::string, CountedResponse> records;
  std::int64_t lines = 0, errors = 0;
  // Counted before the file was rewritten or truncated on the entry's day: never given back.
  std::int64_t floor_total = 0, floor_daily = 0, floor_new = 0;

  // Codex forks: records stamped at or before this time were copied from the parent thread.
  std::optional<TimeMs> fork_copied_until;
  bool meta_seen = false;
  // Claude Code: the last user turn was an interrupt / the last response an API error.
  bool interrupted = false, api_error = false;
  // Claude Code: message ids seen in this file, so subagent replays of them are not counted again.
  std::unordered_set<std::string> message_ids;
  // Claude Code: subagent transcripts of the session ("<session>/subagents/*.jsonl"), by path.
  std::map<std::string, std::unique_ptr<TranscriptCacheEntry>> subagents;
};

// The transcript cache of one thread: provider + ":" + path -> entry, at most 64 entries (the 65th
// key empties it first). Not thread-safe: each thread keeps its own.
class TranscriptCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  // A line longer than this is skipped (counted as unparsed) without being held in memory.
  static constexpr std::size_t kMaxLineBytes = 64u << 20;

  // Where the reader reports, once per file and cause, what it had to work around (a rewritten or
  // truncated file read again, a line too long to read). Silent without one.
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }

  // Reads what was appended to `path` since the last observation and judges the state at `now`.
  // `snapshot_status` is WorkBuddy's own status text of the conversation ("working", "planning").
  TranscriptObservation observe(const std::filesystem::path& path, Provider provider, WallTime now,
                                std::string_view snapshot_status = {});

  // Claude Code session transcript plus its subagent transcripts: their tokens are added to total
  // and daily (responses already counted in the session file are skipped); they do not change the
  // markers, the time of the last activity or the description.
  TranscriptObservation observe_claude_session(const std::filesystem::path& path, WallTime now);

  std::size_t size() const { return entries_.size(); }

 private:
  TranscriptCacheEntry* entry_for(const std::string& key);
  std::unordered_map<std::string, std::unique_ptr<TranscriptCacheEntry>> entries_;
  std::function<void(std::string_view)> log_;
};

// State rule: 1 while "started" and the last activity is at most 7200 s old (and for WorkBuddy
// while its status is "working"/"planning"), 2 while "completed" and at most 300 s old, else 0.
int transcript_state(Marker marker, std::optional<TimeMs> last, WallTime now, Provider provider,
                     std::string_view snapshot_status, bool read_failed);

// Value readers shared by every provider.
// The first present name decides: a 64-bit integer (number, integral float or digit text) gives
// max(0, value); anything else 0; no name present 0.
std::int64_t transcript_number(const dv::Json& object, std::initializer_list<std::string_view> names);
// Absent: none; number > 1e11: Unix ms, other number: Unix s; text: ISO 8601.
std::optional<TimeMs> transcript_time(const dv::Json* value);
// Member lookup that ignores letter case (an exact match wins).
const dv::Json* ci_get(const dv::Json& object, std::string_view name);
// Text of a member ("" when absent or not text); compares ignore case with ci_equal.
std::string ci_text(const dv::Json& object, std::string_view name);
bool ci_equal(std::string_view a, std::string_view b);

// True when the first line of a rollout file is a "session_meta" whose originator is "Codex Desktop".
bool is_codex_desktop_session(const std::filesystem::path& rollout);

}  // namespace dv::monitor
