#pragma once
// What the reader keeps of one transcript between two observations: how far it has read, the
// markers and times of the task, what was counted, and each agent's own bookkeeping.
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/iso_time.hpp"
#include "platform/file_stamp.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {

enum class Provider { codex, claude, workbuddy };

struct CompressedReading;  // the decoder of a compressed transcript, kept between observations
std::string_view provider_name(Provider p);

enum class Marker { none, started, completed, aborted };
std::string_view marker_name(Marker m);

// The local day an entry counts for: its date and the Unix ms [start, end) it spans (a record is
// of that day when its time falls in the span; no date text is made per record).
struct LocalDay {
  std::string date;
  TimeMs start = 0, end = 0;
  static LocalDay of(WallTime now);
  bool holds(TimeMs t) const { return t >= start && t < end; }
};

// A response identity (or message id) as kept in the per-response tables: two unrelated 64-bit
// hashes of its text. The tables hold one entry per response of every cached file, so they stay
// small whatever the ids' length; a false match would need both hashes to collide at once.
struct IdentityDigest {
  std::uint64_t a = 0, b = 0;
  static IdentityDigest of(std::string_view text);
  bool operator==(const IdentityDigest&) const = default;
};
struct IdentityDigestHash {
  std::size_t operator()(const IdentityDigest& d) const { return d.a; }
};
using IdentitySet = boost::unordered_flat_set<IdentityDigest, IdentityDigestHash>;

// Response identity -> what was counted for it (Claude Code, WorkBuddy).
struct CountedResponse {
  std::int64_t total = 0;
  bool on_entry_day = false;  // first seen in a record of the entry's day
};

// One file's reading state; see TranscriptCache.
struct TranscriptCacheEntry {
  LocalDay day;                  // the local day the entry was started on
  platform::FileStamp identity;  // the file as it was at the last read
  std::int64_t offset = 0;       // end of the last complete line consumed
  Marker marker = Marker::none;
  std::optional<TimeMs> last;
  std::string turn;  // Codex: turn id of the last task start
  std::int64_t total = 0;
  std::int64_t previous = 0, cached = 0;  // Codex: last cumulative total and cached-input total
  std::int64_t daily = 0, daily_new = 0;
  TaskDetail detail;  // its "updated" is made from activity_time when observed
  std::optional<TimeMs> activity_time;
  std::string project_cwd;  // the folder detail.project was made from
  boost::unordered_flat_map<IdentityDigest, CountedResponse, IdentityDigestHash> records;
  std::int64_t lines = 0, errors = 0;
  // Counted before the file was rewritten or truncated on the entry's day: never given back.
  std::int64_t floor_total = 0, floor_daily = 0, floor_new = 0;

  // Codex forks: records stamped at or before this time were copied from the parent thread.
  std::optional<TimeMs> fork_copied_until;
  bool meta_seen = false;
  // Claude Code: the last user turn was an interrupt / the last response an API error.
  bool interrupted = false, api_error = false;
  // Claude Code: message ids seen in this file, so subagent replays of them are not counted again.
  IdentitySet message_ids;
  // Claude Code: subagent transcripts of the session ("<session>/subagents/*.jsonl"), by path.
  std::map<std::string, std::unique_ptr<TranscriptCacheEntry>> subagents;
  // A compressed file (or the compressed page being read): where its decoding stopped.
  std::shared_ptr<CompressedReading> compressed;
};

}  // namespace dv::monitor
