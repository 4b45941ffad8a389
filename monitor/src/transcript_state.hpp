#pragma once
// What the reader keeps of one transcript between two observations: how far it has read, the
// markers and times of the task, what was counted, and each agent's own bookkeeping.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/iso_time.hpp"
#include "platform/file_stamp.hpp"
#include "task_detail.hpp"

namespace dv::monitor {

enum class Provider { codex, claude, workbuddy };
std::string_view provider_name(Provider p);

enum class Marker { none, started, completed, aborted };
std::string_view marker_name(Marker m);

// Response identity -> what was counted for it (Claude Code, WorkBuddy).
struct CountedResponse {
  std::int64_t total = 0;
  std::string day;
};

// One file's reading state; see TranscriptCache.
struct TranscriptCacheEntry {
  std::string day;               // local date the entry was started on
  platform::FileStamp identity;  // the file as it was at the last read
  std::int64_t offset = 0;       // end of the last complete line consumed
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

}  // namespace dv::monitor
