#include "transcripts/transcript_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "core/utf8.hpp"
#include "transcripts/byte_source.hpp"
#include "transcripts/long_strings.hpp"
#include "transcripts/token_counts.hpp"

namespace dv::monitor {
namespace {

using Apply = std::function<LineKind(TranscriptCacheEntry&, od::document&)>;

struct Reading {
  bool ok = false;
  bool huge_line = false;
  bool more = false;  // stopped at the observation's limit, with more to read
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  size_t read(char* buf, size_t n) override {
    n = std::min(n, bytes_.size());
    std::memcpy(buf, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  bool failed() const override { return false; }

 private:
  std::string_view bytes_;
};

}  // namespace

// The line a read stopped inside: its start, or that it is being skipped for its length.
struct LineCarry {
  std::string bytes;
  bool skipping = false;
};

// Where the decoding of a compressed transcript stopped, kept in its entry between observations.
struct CompressedReading {
  std::filesystem::path path;
  std::unique_ptr<ZstdStream> stream;  // none once the file decoded past the cap
  std::int64_t position = 0;           // bytes decoded so far
  LineCarry line;
};

namespace {

// Consumes the complete lines of `src` from `pos` (its position: e.offset plus the bytes `line`
// holds) to `end`, handing each line's document to `apply`; `pos` and `line` are left where it stopped.
Reading read_new_lines(ByteSource& src, TranscriptCacheEntry& e, std::int64_t& pos, std::int64_t end, LineCarry& line,
                       LineParser& parser, const Apply& apply) {
  Reading r;
  std::string& block = parser.block();
  std::string& carry = line.bytes;  // the start of a line that spans blocks
  bool& skipping = line.skipping;   // inside a line over the limit
  std::int64_t line_start = e.offset;
  const LineParser::Reader read = [&](od::document& doc) { return apply(e, doc); };

  auto handle = [&](std::string_view line, std::size_t capacity) {
    ++e.lines;
    if (line_start == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3), capacity -= 3;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    if (parser.parse(line, read, capacity) == LineKind::unparsable) {
      ++e.errors;
      e.marker = Marker::none;
    }
  };

  while (pos < end) {
    const size_t want = static_cast<size_t>(std::min<std::int64_t>(LineParser::kBlockBytes, end - pos));
    const size_t got = src.read(block.data(), want);
    if (got == 0) break;
    std::string_view data(block.data(), got);
    size_t from = 0;
    for (;;) {
      const char* hit = static_cast<const char*>(std::memchr(data.data() + from, '\n', data.size() - from));
      if (!hit) break;
      const size_t lf = static_cast<size_t>(hit - data.data());
      const std::string_view piece = data.substr(from, lf - from);
      if (skipping) {
        ++e.lines;
        ++e.errors;
        e.marker = Marker::none;
        skipping = false;
      } else if (!carry.empty()) {
        carry.append(piece);
        carry.reserve(carry.size() + simdjson::SIMDJSON_PADDING);
        handle(carry, carry.capacity());
        carry.clear();
      } else {
        handle(piece, block.size() - from);
      }
      e.offset = pos + static_cast<std::int64_t>(lf) + 1;
      line_start = e.offset;
      from = lf + 1;
    }
    if (!skipping) {
      carry.append(data.substr(from));
      if (carry.size() > TranscriptCache::kMaxLineBytes) {
        carry.clear();
        carry.shrink_to_fit();
        skipping = true;
        r.huge_line = true;
      }
    }
    pos += static_cast<std::int64_t>(got);
  }
  r.ok = !src.failed();
  return r;
}

TranscriptObservation observation_of(const TranscriptCacheEntry& e, Provider p, WallTime now,
                                     std::string_view snapshot_status) {
  TranscriptObservation o;
  o.total = std::max(e.total, e.floor_total);
  o.daily = std::max(e.daily, e.floor_daily);
  o.daily_new = std::max(e.daily_new, e.floor_new);
  o.last = e.last;
  o.marker = e.marker;
  o.size = e.identity.size;
  o.detail = e.detail;
  o.detail.updated = e.activity_time ? local_date_time_ms(*e.activity_time) : std::string();
  if (e.errors > 0) o.error = std::string(kRecordsUnparsed);
  o.state = transcript_state(e.marker, e.last, now, p, snapshot_status, false);
  return o;
}

enum class Refresh { ok, more, failed };  // more: read up to the observation's limit

// Whether a file read up to `was` has since been replaced, truncated or rewritten in place (not
// only appended to).
bool rewritten(const platform::FileStamp& now, const platform::FileStamp& was) {
  return !now.same_file(was) || now.size < was.size || (now.size == was.size && now.write_ns != was.write_ns);
}

// Starts an entry anew for the day of `now`; on the same day, what it had counted stays counted, whatever
// the new contents say.
void restart(TranscriptCacheEntry& e, bool fresh, WallTime now) {
  TranscriptCacheEntry next;
  next.day = LocalDay::of(now);
  if (!fresh && e.day.date == next.day.date) {
    next.floor_total = std::max(e.total, e.floor_total);
    next.floor_daily = std::max(e.daily, e.floor_daily);
    next.floor_new = std::max(e.daily_new, e.floor_new);
  }
  e = std::move(next);
}

Refresh read_appended(TranscriptCacheEntry& e, const std::filesystem::path& path, const platform::FileStamp& st,
                      const std::function<void(std::string_view)>& log, LineParser& parser, const Apply& apply,
                      const CompressedLimits& limits);

// Brings an entry up to date with its file: started anew on a new day or when the file was
// replaced, truncated or rewritten in place; then the new complete lines are read.
Refresh refresh(TranscriptCacheEntry& e, bool fresh, const std::filesystem::path& path, WallTime now,
                const std::function<void(std::string_view)>& log, LineParser& parser, const Apply& apply,
                const CompressedLimits& limits) {
  const auto st = platform::file_stamp(path);
  if (!st || !st->regular) return Refresh::failed;
  const std::string today = local_date(now);
  if (fresh || e.day.date != today || rewritten(*st, e.identity)) {
    if (!fresh && e.day.date == today && log)
      log("transcript replaced or rewritten, read again from its start: " + path.string());
    restart(e, fresh, now);
  }
  return read_appended(e, path, *st, log, parser, apply, limits);
}

// Decodes on from where the last observation stopped, up to the observation's limit.
Reading read_compressed(TranscriptCacheEntry& e, const std::filesystem::path& path,
                        const std::function<void(std::string_view)>& log, LineParser& parser, const Apply& apply,
                        const CompressedLimits& limits) {
  auto& c = e.compressed;
  if (!c || c->path != path) {
    // A decoding starts with its entry, or with a page of a thread (at offset 0 either way).
    c = std::make_shared<CompressedReading>();
    c->path = path;
    c->stream = ZstdStream::open(path);
    if (!c->stream) {
      c.reset();
      return {};
    }
  }
  if (!c->stream) return {};
  const std::int64_t end = std::min(c->position + limits.per_observation, limits.most + 1);
  Reading r = read_new_lines(*c->stream, e, c->position, end, c->line, parser, apply);
  if (c->position > limits.most) {
    if (log)
      log("compressed transcript decodes to more than " + std::to_string(limits.most >> 20) +
          " MiB, not read further: " + path.string());
    c->stream.reset();
    c->line = {};
    r.ok = false;
    return r;
  }
  r.more = c->position == end;
  if (c->line.bytes.empty()) std::string().swap(c->line.bytes);
  return r;
}

// Reads the complete lines appended to `path` since e.offset; `st` is the file as it is now.
Refresh read_appended(TranscriptCacheEntry& e, const std::filesystem::path& path, const platform::FileStamp& st,
                      const std::function<void(std::string_view)>& log, LineParser& parser, const Apply& apply,
                      const CompressedLimits& limits) {
  e.identity = st;
  Reading r;
  if (is_zstd_path(path)) {
    r = read_compressed(e, path, log, parser, apply, limits);
  } else if (const auto src = open_byte_source(path, e.offset)) {
    std::int64_t pos = e.offset;
    LineCarry line;
    r = read_new_lines(*src, e, pos, st.size, line, parser, apply);
  }
  if (r.huge_line && log) log("transcript line over 64 MiB skipped: " + path.string());
  if (!r.ok) return Refresh::failed;
  return r.more ? Refresh::more : Refresh::ok;
}

}  // namespace

LineKind apply_for(Provider p, TranscriptCacheEntry& e, od::document& doc) {
  switch (p) {
    case Provider::codex: {
      CodexRecord rec;
      const LineKind k = read_codex_record(doc, rec);
      if (k == LineKind::record) apply_codex(e, rec);
      return k;
    }
    case Provider::claude: {
      ClaudeRecord rec;
      const LineKind k = read_claude_record(doc, rec);
      if (k == LineKind::record) apply_claude(e, rec);
      return k;
    }
    case Provider::workbuddy: {
      WorkBuddyRecord rec;
      const LineKind k = read_workbuddy_record(doc, rec);
      if (k == LineKind::record) apply_workbuddy(e, rec);
      return k;
    }
  }
  return LineKind::other;
}

// A failed allocation leaves the parser to allocate on its first line.
LineParser::LineParser(bool empty_long_values) : empty_long_values_(empty_long_values) {
  [[maybe_unused]] const auto e = parser_.allocate(64 * 1024, kMaxDepth);
}

std::string& LineParser::block() {
  // The padding lets the parser read a line where it lies in the block.
  if (block_.empty()) block_.resize(kBlockBytes + simdjson::SIMDJSON_PADDING);
  return block_;
}

std::optional<LineKind> LineParser::attempt(std::string_view line, std::size_t capacity, const Reader& read,
                                            bool& bad_utf8) {
  if (capacity < line.size() + simdjson::SIMDJSON_PADDING) {
    if (line.data() != scratch_.data()) scratch_.assign(line);
    scratch_.reserve(scratch_.size() + simdjson::SIMDJSON_PADDING);
    line = scratch_;
    capacity = scratch_.capacity();
  }
  od::document doc;
  const auto error = parser_.iterate(line.data(), line.size(), capacity).get(doc);
  if (error == simdjson::UTF8_ERROR) {
    bad_utf8 = true;
    return std::nullopt;
  }
  if (error) return LineKind::unparsable;
  return read(doc);
}

std::optional<LineKind> LineParser::attempt_emptied(std::string_view line, const Reader& read) {
  // Below a few long values' worth the scan costs more than the parser's pass it saves.
  if (!empty_long_values_ || line.size() <= 8 * kEmptiedBytes ||
      !empty_long_strings(line, emptied_, values_, kEmptiedBytes))
    return std::nullopt;
  emptied_.reserve(emptied_.size() + simdjson::SIMDJSON_PADDING);
  emptied_strings = {emptied_.data(), &values_};
  bool bad_utf8 = false;
  const auto kind = attempt(emptied_, emptied_.capacity(), read, bad_utf8);
  emptied_strings = {};
  // Ill-formed UTF-8 is mended on the whole line, which moves what the emptied values' ends say.
  if (!kind || *kind == LineKind::read_whole) return std::nullopt;
  return kind;
}

LineKind LineParser::parse(std::string_view line, const Reader& read, std::size_t capacity) {
  std::string cut;
  if (line.size() > kMaxStructureBytes) {
    // Long texts (tool output, file contents) are what makes a real line large; cut, it must fit.
    if (!cut_long_strings(line, cut) || cut.size() > kMaxStructureBytes) return LineKind::unparsable;
    line = cut;
    capacity = 0;
  } else if (const auto kind = attempt_emptied(line, read)) {
    return *kind;
  }
  bool bad_utf8 = false;
  if (const auto kind = attempt(line, capacity, read, bad_utf8)) return *kind;
  if (!bad_utf8) return LineKind::unparsable;
  scratch_ = repair_utf8(line);
  const std::string_view repaired = scratch_;
  return attempt(repaired, 0, read, bad_utf8).value_or(LineKind::unparsable);
}

void note_activity(TranscriptCacheEntry& e, std::string_view label, std::optional<TimeMs> time,
                   std::optional<std::string_view> tool) {
  set_activity_label(e.detail.activity, label, tool);
  e.activity_time = time;
}

void note_project(TranscriptCacheEntry& e, std::string_view cwd) {
  if (cwd == e.project_cwd) return;
  e.project_cwd.assign(cwd);
  e.detail.project = task_project(cwd);
}

std::string_view provider_name(Provider p) {
  switch (p) {
    case Provider::codex:
      return "codex";
    case Provider::claude:
      return "claude";
    case Provider::workbuddy:
      return "workbuddy";
  }
  return "";
}

std::string_view marker_name(Marker m) {
  switch (m) {
    case Marker::none:
      return "none";
    case Marker::started:
      return "started";
    case Marker::completed:
      return "completed";
    case Marker::aborted:
      return "aborted";
  }
  return "";
}

int transcript_state(Marker marker, std::optional<TimeMs> last, WallTime now, Provider provider,
                     std::string_view snapshot_status, bool read_failed) {
  if (read_failed || !last) return 0;
  const std::int64_t age_ms = to_ms(now) - *last;
  const bool within_2h = age_ms >= 0 && age_ms <= 7200'000;
  if (marker == Marker::started && within_2h) return 1;
  if (marker == Marker::completed && age_ms >= 0 && age_ms <= 300'000) return 2;
  if (provider == Provider::workbuddy &&
      (ci_equal(snapshot_status, "working") || ci_equal(snapshot_status, "planning")) && within_2h)
    return 1;
  return 0;
}

TranscriptObservation TranscriptCache::observe(const std::filesystem::path& path, Provider provider, WallTime now,
                                               std::string_view snapshot_status) {
  TranscriptObservation failed;
  failed.error = std::string(kTranscriptReadFailed);
  if (path.empty()) return failed;
  const std::string key = std::string(provider_name(provider)) + ":" + path.string();
  auto it = entries_.find(key);
  const bool fresh = it == entries_.end();
  TranscriptCacheEntry scratch;
  TranscriptCacheEntry& e = fresh ? scratch : *it->second;
  const Refresh r = refresh(
      e, fresh, path, now, log_, parser_,
      [provider](TranscriptCacheEntry& en, od::document& doc) { return apply_for(provider, en, doc); }, limits_);
  if (r == Refresh::failed) {
    if (!fresh) {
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
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(key, std::make_unique<TranscriptCacheEntry>(std::move(scratch)));
  }
  return o;
}

TranscriptObservation TranscriptCache::observe_claude_session(const std::filesystem::path& path, WallTime now) {
  TranscriptObservation o = observe(path, Provider::claude, now);
  const auto it = entries_.find("claude:" + path.string());
  if (it == entries_.end()) return o;
  TranscriptCacheEntry& main = *it->second;
  const std::filesystem::path folder = path.parent_path() / path.stem() / "subagents";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return o;
  std::vector<std::filesystem::path> files;
  for (const auto& de :
       std::filesystem::directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (de.path().extension() == ".jsonl" && de.is_regular_file(ec)) files.push_back(de.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto& slot = main.subagents[file.string()];
    const bool fresh = !slot;
    if (fresh) slot = std::make_unique<TranscriptCacheEntry>();
    TranscriptCacheEntry& sub = *slot;
    const auto* seen = &main.message_ids;
    const Refresh r = refresh(
        sub, fresh, file, now, log_, parser_,
        [seen](TranscriptCacheEntry& en, od::document& doc) {
          ClaudeRecord rec;
          const LineKind k = read_claude_record(doc, rec);
          if (k == LineKind::record) count_claude_tokens(en, rec, seen);
          return k;
        },
        limits_);
    if (r == Refresh::failed && fresh) {
      main.subagents.erase(file.string());
      continue;
    }
    o.total = saturating_add(o.total, std::max(sub.total, sub.floor_total));
    o.daily = saturating_add(o.daily, std::max(sub.daily, sub.floor_daily));
  }
  return o;
}

TranscriptObservation TranscriptCache::observe_codex_pages(const std::vector<std::filesystem::path>& pages,
                                                           WallTime now) {
  TranscriptObservation failed;
  failed.error = std::string(kTranscriptReadFailed);
  if (pages.empty()) return failed;
  if (pages.size() == 1) return observe(pages.front(), Provider::codex, now);
  std::vector<platform::FileStamp> stamps;
  for (const auto& page : pages) {
    const auto st = platform::file_stamp(page);
    if (!st || !st->regular) return failed;
    stamps.push_back(*st);
  }
  auto it = threads_.find(pages.front().string());
  const bool fresh = it == threads_.end();
  if (fresh) {
    if (threads_.size() >= kMaxEntries) threads_.clear();
    it = threads_.emplace(pages.front().string(), std::make_unique<PagedThread>()).first;
  }
  PagedThread& t = *it->second;
  const std::string today = local_date(now);
  // Read on from where the last observation stopped only while everything read then is still there
  // as it was: the same pages in front, the earlier ones unchanged, the last one only grown.
  bool same = !fresh && t.entry.day.date == today && t.pages.size() <= pages.size();
  for (std::size_t i = 0; same && i < t.pages.size(); ++i) {
    const bool last = i + 1 == t.pages.size();
    same = t.pages[i] == pages[i] && (last ? !rewritten(stamps[i], t.read[i])
                                           : stamps[i].same_file(t.read[i]) && stamps[i].size == t.read[i].size &&
                                                 stamps[i].write_ns == t.read[i].write_ns);
  }
  if (!same) {
    if (!fresh && t.entry.day.date == today && log_)
      log_("transcript pages changed, thread read again: " + pages.front().string());
    restart(t.entry, fresh, now);
    t.pages.clear();
    t.read.clear();
  }
  const Apply apply = [](TranscriptCacheEntry& en, od::document& doc) { return apply_for(Provider::codex, en, doc); };
  for (std::size_t i = t.pages.empty() ? 0 : t.pages.size() - 1; i < pages.size(); ++i) {
    if (i == t.pages.size()) {
      t.pages.push_back(pages[i]);
      t.read.push_back(stamps[i]);
      t.entry.offset = 0;
    }
    const Refresh r = read_appended(t.entry, pages[i], stamps[i], log_, parser_, apply, limits_);
    if (r == Refresh::failed) {
      // Read on from here next time; what was counted is still reported.
      failed.total = std::max(t.entry.total, t.entry.floor_total);
      failed.daily = std::max(t.entry.daily, t.entry.floor_daily);
      failed.daily_new = std::max(t.entry.daily_new, t.entry.floor_new);
      failed.last = t.entry.last;
      failed.marker = t.entry.marker;
      return failed;
    }
    t.read[i] = stamps[i];
    if (r == Refresh::more) break;  // the next observation reads on in this page
  }
  return observation_of(t.entry, Provider::codex, now, {});
}

TranscriptObservation observe_transcript_bytes(std::string_view bytes, Provider provider, WallTime now) {
  TranscriptCacheEntry e;
  e.day = LocalDay::of(now);
  LineParser parser;
  MemorySource src(bytes);
  std::int64_t pos = 0;
  LineCarry line;
  read_new_lines(src, e, pos, std::numeric_limits<std::int64_t>::max(), line, parser,
                 [provider](TranscriptCacheEntry& en, od::document& doc) { return apply_for(provider, en, doc); });
  return observation_of(e, provider, now, {});
}

}  // namespace dv::monitor
