#pragma once
// Incremental reader of the agents' JSON-lines transcripts (Codex rollouts, Claude Code and
// WorkBuddy conversations): each observation reads only the lines appended since the last one and
// turns the records into a task state, token counts and a task description.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "transcripts/long_strings.hpp"
#include "transcripts/transcript_interpreters.hpp"
#include "transcripts/transcript_state.hpp"

namespace dv::monitor {

inline constexpr std::string_view kRecordsUnparsed = "Some transcript records could not be parsed";
inline constexpr std::string_view kTranscriptReadFailed = "Transcript read failed";

struct TranscriptObservation {
  int state = 0;               // 0 idle, 1 running, 2 done
  std::int64_t total = 0;      // tokens counted from the whole file
  std::int64_t daily = 0;      // tokens of records dated today (local)
  std::int64_t daily_new = 0;  // Codex: today's tokens less cached input
  std::optional<TimeMs> last;  // last record that counts as activity
  Marker marker = Marker::none;
  std::int64_t size = 0;
  std::string error;  // "", kRecordsUnparsed or kTranscriptReadFailed
  TaskDetail detail;  // empty when error is kTranscriptReadFailed
};

// Parses one transcript line with simdjson's On-Demand parser, reusing the parser and its buffers
// from line to line, and hands the document to a reader of the agent's fields. A line that is not
// valid UTF-8 is read again with every ill-formed sequence as U+FFFD. A line of more than
// kMaxStructureBytes has its long text values cut first, and is refused when it stays that large:
// memory and time stay bounded by what a record needs, not by what a line holds. A shorter line
// of more than 8 * kEmptiedBytes (tool outputs, thinking texts) is parsed first with its string
// values of more than kEmptiedBytes emptied (no rule reads most of them, and the parser's first
// pass costs by the byte), and again whole only when the reader needs one of them: what a line
// gives is the same either way.
class LineParser {
 public:
  static constexpr std::size_t kMaxStructureBytes = 4u << 20;
  static constexpr std::size_t kMaxDepth = 256;
  static constexpr std::size_t kEmptiedBytes = 1024;
  using Reader = std::function<LineKind(od::document&)>;

  // `empty_long_values` false: every line is parsed whole (what the emptying must not change).
  explicit LineParser(bool empty_long_values = true);
  // `capacity`: how many bytes may be read from line.data() on; with SIMDJSON_PADDING beyond the
  // line's end the line is parsed where it lies, otherwise it is copied first.
  LineKind parse(std::string_view line, const Reader& read, std::size_t capacity = 0);

  // The block files are read into, kept from file to file: larger blocks mean fewer reads.
  static constexpr std::size_t kBlockBytes = 256u << 10;
  std::string& block();

 private:
  std::optional<LineKind> attempt(std::string_view line, std::size_t capacity, const Reader& read, bool& bad_utf8);
  std::optional<LineKind> attempt_emptied(std::string_view line, const Reader& read);
  od::parser parser_;
  std::string scratch_;
  bool empty_long_values_;
  std::string emptied_;               // the line with its long values emptied
  std::vector<EmptiedValue> values_;  // those values
  std::string block_;
};

// How far a compressed transcript is decoded: a few hundred KB can decode to many GiB, so each
// observation decodes at most `per_observation` bytes of it and the next goes on where it stopped
// (the 2 s cycle keeps its rhythm whatever the file), and a file that decodes to more than `most`
// reads as a failed one from then on (what was counted stays counted), logged once.
struct CompressedLimits {
  std::int64_t per_observation = 8 << 20;
  std::int64_t most = 1 << 30;
};

// The transcript cache of one thread: provider + ":" + path -> entry, at most 64 entries (the 65th
// key empties it first). Not thread-safe: each thread keeps its own.
class TranscriptCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  // A line longer than this is skipped (counted as unparsed) without being held in memory.
  static constexpr std::size_t kMaxLineBytes = 64u << 20;

  explicit TranscriptCache(CompressedLimits limits = {}) : limits_(limits) {}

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

  // A Codex thread written over several rollout pages, given in name order: read as one stream,
  // since every page carries on the thread's running token total, its turn and its description.
  // Pages read to their end are not read again while they stay as they were; a changed earlier
  // page, or another list of pages, reads the thread again from its first page (what was counted
  // today stays counted). One page is read as observe() reads it.
  TranscriptObservation observe_codex_pages(const std::vector<std::filesystem::path>& pages, WallTime now);

  std::size_t size() const { return entries_.size() + threads_.size(); }

 private:
  struct PagedThread {
    std::vector<std::filesystem::path> pages;  // read so far; the last one is read up to entry.offset
    std::vector<platform::FileStamp> read;     // each page as it was when read (the last: entry.identity)
    TranscriptCacheEntry entry;
  };
  std::unordered_map<std::string, std::unique_ptr<TranscriptCacheEntry>> entries_;
  std::unordered_map<std::string, std::unique_ptr<PagedThread>> threads_;
  std::function<void(std::string_view)> log_;
  LineParser parser_;
  CompressedLimits limits_;
};

// Reads transcript bytes held in memory as a file of that provider read from its start (for
// fuzzing and measuring the line reader without files).
TranscriptObservation observe_transcript_bytes(std::string_view bytes, Provider provider, WallTime now);

// State rule: 1 while "started" and the last activity is at most 7200 s old (and for WorkBuddy
// while its status is "working"/"planning"), 2 while "completed" and at most 300 s old, else 0.
int transcript_state(Marker marker, std::optional<TimeMs> last, WallTime now, Provider provider,
                     std::string_view snapshot_status, bool read_failed);

// True when the first line of a rollout file is a "session_meta" whose originator is "Codex Desktop".
bool is_codex_desktop_session(const std::filesystem::path& rollout);

}  // namespace dv::monitor
