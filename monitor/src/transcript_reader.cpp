/*
 * Keeps a running summary of each transcript and reads only the lines added since the last look.
 * An observation compares the file with its stored stamp, starts the entry anew if the day or the
 * file changed, feeds the new complete lines to the agent's interpreter, and derives the counts
 * and state from the result. The entry's offset and identity link one call to the next, and its
 * floors carry counts already shown across a restart. For Claude Code sessions the subagent files
 * are added on top, after the session file has supplied its message ids.
 */
#include "transcript_reader.hpp"

#include <algorithm>
#include <limits>

#include "byte_source.hpp"
#include "core/local_time.hpp"
#include "long_strings.hpp"
#include "transcript_interpreters.hpp"
#include "transcript_values.hpp"
#include "utf8_text.hpp"

namespace dv::monitor {
namespace {

struct Reading {
  bool ok = false;
  bool huge_line = false;
};

// Consumes the complete lines between e.offset and `end`, handing each parsed record to `apply`.
template <typename Apply>
Reading read_new_lines(const std::filesystem::path& path, TranscriptCacheEntry& e, std::int64_t end, Apply&& apply) {
  Reading r;
  const auto src = open_byte_source(path, e.offset);
  if (!src) return r;
  // A compressed file is replaced whole, never appended to: read it to its end.
  if (is_zstd_path(path)) end = std::numeric_limits<std::int64_t>::max();
  static constexpr size_t kBlock = 65536;
  std::string block(kBlock, '\0');
  std::string carry;  // the start of a line that spans blocks
  bool skipping = false;  // inside a line over the limit
  std::int64_t pos = e.offset;
  // Needed only to recognise the file's very first line, the one place where a byte order mark is
  // removed.
  std::int64_t line_start = e.offset;

  auto handle = [&](std::string_view line) {
    ++e.lines;
    if (line_start == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    // Declared outside the branches because line may become a view into either of them and must
    // stay valid until the parse.
    std::string shortened, repaired;
    if (cut_long_strings(line, shortened)) line = shortened;
    if (!is_valid_utf8(line)) {
      repaired = repair_utf8(line);
      line = repaired;
    }
    Json rec = Json::parse(line, nullptr, false);
    if (rec.is_discarded()) {
      ++e.errors;
      // The unreadable record may have begun or ended a turn, so the earlier marker no longer
      // tells how things stand.
      e.marker = Marker::none;
      return;
    }
    if (rec.is_object()) apply(e, rec);
  };

  while (pos < end) {
    const size_t want = static_cast<size_t>(std::min<std::int64_t>(kBlock, end - pos));
    const size_t got = src->read(block.data(), want);
    if (got == 0) break;
    std::string_view data(block.data(), got);
    size_t from = 0;
    for (;;) {
      const size_t lf = data.find('\n', from);
      if (lf == std::string_view::npos) break;
      const std::string_view piece = data.substr(from, lf - from);
      if (skipping) {
        // An oversized line is booked here, once its end is found: one line, one error, and no
        // marker, as for a record that does not parse.
        ++e.lines;
        ++e.errors;
        e.marker = Marker::none;
        skipping = false;
      } else if (!carry.empty()) {
        carry.append(piece);
        handle(carry);
        carry.clear();
      } else {
        handle(piece);
      }
      // Moves only past a newline. With "a\nbc" in the file it stops at 2, so the half-written
      // "bc" is read from its start once the rest has arrived.
      e.offset = pos + static_cast<std::int64_t>(lf) + 1;
      line_start = e.offset;
      from = lf + 1;
    }
    if (!skipping) {
      carry.append(data.substr(from));
      // Tested on the unfinished rest after each block, so a line without an end cannot grow in
      // memory much beyond the limit.
      if (carry.size() > TranscriptCache::kMaxLineBytes) {
        carry.clear();
        carry.shrink_to_fit();
        skipping = true;
        r.huge_line = true;
      }
    }
    pos += static_cast<std::int64_t>(got);
  }
  // After a failure midway the offset stands behind the last line handled, so a retry on the same
  // entry does not count those lines again.
  r.ok = !src->failed();
  return r;
}

TranscriptObservation observation_of(const TranscriptCacheEntry& e, Provider p, WallTime now,
                                     std::string_view snapshot_status) {
  TranscriptObservation o;
  // With 500 counted before a rewrite and 200 found since, 500 is shown until the new count passes
  // it.
  o.total = std::max(e.total, e.floor_total);
  o.daily = std::max(e.daily, e.floor_daily);
  o.daily_new = std::max(e.daily_new, e.floor_new);
  o.last = e.last;
  o.marker = e.marker;
  o.size = e.identity.size;
  o.detail = e.detail;
  if (e.errors > 0) o.error = std::string(kRecordsUnparsed);
  o.state = transcript_state(e.marker, e.last, now, p, snapshot_status, false);
  return o;
}

enum class Refresh { ok, failed };

// Brings an entry up to date with its file: started anew on a new day or when the file was
// replaced, truncated or rewritten in place; then the new complete lines are read.
template <typename Apply>
Refresh refresh(TranscriptCacheEntry& e, bool fresh, const std::filesystem::path& path, WallTime now,
                const std::function<void(std::string_view)>& log, Apply&& apply) {
  const auto st = platform::file_stamp(path);
  if (!st || !st->regular) return Refresh::failed;
  const std::string today = local_date(now);
  // A larger file with the same identity is taken as appended to. The same size with another write
  // time means it was rewritten in place.
  const bool replaced = !st->same_file(e.identity) || st->size < e.identity.size ||
                        (st->size == e.identity.size && st->write_ns != e.identity.write_ns);
  if (fresh || e.day != today || replaced) {
    // On a new day the floors stay at zero: the whole file is read again, and only what is dated
    // today enters the daily counts.
    const bool same_day = !fresh && e.day == today;
    TranscriptCacheEntry next;
    next.day = today;
    if (same_day) {
      // What was already counted today stays counted, whatever the new contents say.
      next.floor_total = std::max(e.total, e.floor_total);
      next.floor_daily = std::max(e.daily, e.floor_daily);
      next.floor_new = std::max(e.daily_new, e.floor_new);
      if (log) log("transcript replaced or rewritten, read again from its start: " + path.string());
    }
    e = std::move(next);
  }
  // Stamped before reading, and the reading ends at this size; lines appended meanwhile are left
  // for the next call, which sees a larger file.
  e.identity = *st;
  const Reading r = read_new_lines(path, e, st->size, apply);
  if (r.huge_line && log) log("transcript line over 64 MiB skipped: " + path.string());
  return r.ok ? Refresh::ok : Refresh::failed;
}

void apply_for(Provider p, TranscriptCacheEntry& e, const Json& rec) {
  switch (p) {
    case Provider::codex: apply_codex(e, rec); break;
    case Provider::claude: apply_claude(e, rec); break;
    case Provider::workbuddy: apply_workbuddy(e, rec); break;
  }
}

}  // namespace

std::string_view provider_name(Provider p) {
  switch (p) {
    case Provider::codex: return "codex";
    case Provider::claude: return "claude";
    case Provider::workbuddy: return "workbuddy";
  }
  return "";
}

std::string_view marker_name(Marker m) {
  switch (m) {
    case Marker::none: return "none";
    case Marker::started: return "started";
    case Marker::completed: return "completed";
    case Marker::aborted: return "aborted";
  }
  return "";
}

// Gives 1 for a turn started within 2 hours, 2 for one completed within 5 minutes, else 0:
// completed 301 s ago is 0 again. A time ahead of the clock has a negative age and fits neither
// window.
int transcript_state(Marker marker, std::optional<TimeMs> last, WallTime now, Provider provider,
                     std::string_view snapshot_status, bool read_failed) {
  if (read_failed || !last) return 0;
  const std::int64_t age_ms = to_ms(now) - *last;
  const bool within_2h = age_ms >= 0 && age_ms <= 7200'000;
  if (marker == Marker::started && within_2h) return 1;
  if (marker == Marker::completed && age_ms >= 0 && age_ms <= 300'000) return 2;
  // For WorkBuddy the snapshot can report work that the marker does not show, but the last record
  // must still be within the 2 hours.
  if (provider == Provider::workbuddy && (ci_equal(snapshot_status, "working") || ci_equal(snapshot_status, "planning")) &&
      within_2h)
    return 1;
  return 0;
}

TranscriptObservation TranscriptCache::observe(const std::filesystem::path& path, Provider provider, WallTime now,
                                               std::string_view snapshot_status) {
  TranscriptObservation failed;
  failed.error = std::string(kTranscriptReadFailed);
  if (path.empty()) return failed;
  // The provider is part of the key, so one file read for two agents has two separate entries.
  const std::string key = std::string(provider_name(provider)) + ":" + path.string();
  auto it = entries_.find(key);
  const bool fresh = it == entries_.end();
  // A file seen for the first time is read into this and stored only on success, so a failed first
  // read leaves no half-filled entry behind.
  TranscriptCacheEntry scratch;
  TranscriptCacheEntry& e = fresh ? scratch : *it->second;
  const Refresh r = refresh(e, fresh, path, now, log_, [provider](TranscriptCacheEntry& en, const Json& rec) {
    apply_for(provider, en, rec);
  });
  if (r == Refresh::failed) {
    if (!fresh) {
      // A known file that cannot be read now still reports its last counts along with the error,
      // so the totals do not drop to zero.
      failed.total = std::max(e.total, e.floor_total);
      failed.daily = std::max(e.daily, e.floor_daily);
      failed.daily_new = std::max(e.daily_new, e.floor_new);
      failed.last = e.last;
      failed.marker = e.marker;
    }
    return failed;
  }
  TranscriptObservation o = observation_of(e, provider, now, snapshot_status);
  if (fresh) {
    // Drops the whole cache at the limit; other files are then read from their start when next
    // observed. This cannot disturb the current entry, which still lives in scratch.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(key, std::make_unique<TranscriptCacheEntry>(std::move(scratch)));
  }
  return o;
}

TranscriptObservation TranscriptCache::observe_claude_session(const std::filesystem::path& path, WallTime now) {
  // Must come first: it collects the session's message ids, against which replays in the subagent
  // files are recognised below.
  TranscriptObservation o = observe(path, Provider::claude, now);
  const auto it = entries_.find("claude:" + path.string());
  // There is no entry when the very first read failed, and then the subagents are left out too.
  if (it == entries_.end()) return o;
  TranscriptCacheEntry& main = *it->second;
  const std::filesystem::path folder = path.parent_path() / path.stem() / "subagents";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return o;
  std::vector<std::filesystem::path> files;
  for (const auto& de : std::filesystem::directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (de.path().extension() == ".jsonl" && de.is_regular_file(ec)) files.push_back(de.path());
  }
  // Directory order is unspecified; sorting makes each call visit the files in the same order.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // These entries live inside the session's own entry, so when that is started anew they go with
    // it and are read again against the new ids.
    auto& slot = main.subagents[file.string()];
    const bool fresh = !slot;
    if (fresh) slot = std::make_unique<TranscriptCacheEntry>();
    TranscriptCacheEntry& sub = *slot;
    const auto* seen = &main.message_ids;
    const Refresh r = refresh(sub, fresh, file, now, log_, [seen](TranscriptCacheEntry& en, const Json& rec) {
      count_claude_tokens(en, rec, record_time(rec), seen);
    });
    // Only a file never read before is dropped; a known one that fails now still adds the counts
    // it had.
    if (r == Refresh::failed && fresh) {
      main.subagents.erase(file.string());
      continue;
    }
    o.total += std::max(sub.total, sub.floor_total);
    o.daily += std::max(sub.daily, sub.floor_daily);
  }
  return o;
}

}  // namespace dv::monitor
