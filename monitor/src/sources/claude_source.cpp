/*
 * Turns the desktop app's session descriptors into at most four keyboard slots. A snapshot walks
 * the descriptor folders after a change notice or an unfinished walk, and otherwise reuses the
 * pins and claims it found. For each pin it then picks the transcript the app owns and takes
 * state, tokens and detail from it. Parsed descriptors are cached by path and stamp, and
 * transcripts are indexed by lower-case id for one generation of the listing, so both must be
 * refreshed before they are looked up.
 */
#include "sources/claude_source.hpp"

#include <algorithm>
#include <set>

#include "common/input_fields.hpp"
#include "core/bounded_read.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"
#include "transcripts/task_detail.hpp"

namespace dv::monitor {
namespace fs = std::filesystem;

namespace {

// 1 MiB. A larger descriptor is passed over without a warning and without being opened.
constexpr std::size_t kMaxDescriptorBytes = 1'048'576;
// How long after a session's last activity its transcript may still be written and count as the
// app's. With activity at 1,000,000 ms, a write at 1,060,000 ms is accepted and one at 1,060,001
// ms is not.
constexpr std::int64_t kOwnedSlackMs = 60'000;

bool hex_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool is_descriptor_name(const std::string& name) {
  // "local_" and ".json" take 11 characters, so a longer name has at least one character between
  // them.
  return name.size() > 11 && name.starts_with("local_") && name.ends_with(".json");
}

}  // namespace

bool is_claude_cli_session_id(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), hex_or_hyphen);
}

bool is_claude_desktop_session_id(std::string_view id) {
  return id.starts_with("local_") && is_claude_cli_session_id(id.substr(6));
}

// Descriptors are watched for writes too, because their contents decide what is pinned. For
// transcripts only the tree matters here, so writes are left out and a growing transcript does not
// cause a new listing.
ClaudeSource::ClaudeSource(ClaudePaths paths, ProcessView& processes, SourceHealthBook& health, Clock& clock)
    : paths_(std::move(paths)),
      processes_(processes),
      health_(health),
      descriptor_watch_({paths_.app_root / "claude-code-sessions", paths_.app_root / "local-agent-mode-sessions"},
                        clock, {.recursive = true}),
      transcript_watch_({paths_.app_root / "ccd-session-secrets", paths_.home / ".claude" / "projects"}, clock,
                        {.recursive = true, .writes = false}),
      transcripts_listed_({.keeps = [](const fs::path& p) { return p.extension() == ".jsonl"; },
                           .enters = [](const fs::path& p) { return p.filename() != "subagents"; }}) {}

// Gives the usable descriptors only: parsed, named after their own session id, not archived, with
// a well-formed CLI id and a positive activity time. A missing folder gives an empty list without
// a warning.
std::vector<ClaudeSource::Descriptor> ClaudeSource::descriptors(const fs::path& folder, std::string_view warning) {
  std::vector<Descriptor> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  std::set<std::string> seen;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_descriptor_name(name) || it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    const std::string key = it->path().string();
    seen.insert(key);
    const auto stamp = platform::file_stamp(it->path());
    if (!stamp || stamp->size > static_cast<std::int64_t>(kMaxDescriptorBytes)) continue;
    auto cached = cache_.find(key);
    // Identity, size and write time must all agree before the cached parse is used, so a file
    // replaced by another of the same size is still read.
    if (cached == cache_.end() ||
        !(cached->second.stamp.same_file(*stamp) && cached->second.stamp.size == stamp->size &&
          cached->second.stamp.write_ns == stamp->write_ns)) {
      // Stored even when reading or parsing fails. The broken file is then not parsed again until
      // its stamp changes, but the missing descriptor still warns on every walk.
      Cached c{*stamp, std::nullopt};
      if (const auto text = read_bounded_file(it->path(), kMaxDescriptorBytes)) {
        const InputJson doc = parse_input_json(*text);
        if (doc.is_object()) {
          Descriptor d;
          d.session_id = input_text(doc, "sessionId").value_or("");
          // Lowered here because the transcript index is keyed by lower-case id and the lookups
          // are exact.
          d.cli_session_id = ascii_lower(input_text(doc, "cliSessionId").value_or(""));
          d.last_focused_at = input_text(doc, "lastFocusedAt").value_or("");
          // The field may be text or a number; a number is kept as its decimal text, so 1700
          // becomes "1700".
          if (const InputJson* f = input_member(doc, "lastFocusedAt"); f && f->is_number())
            d.last_focused_at = std::to_string(input_whole_number(*f).value_or(0));
          d.title = input_text(doc, "title").value_or("");
          d.cwd = input_text(doc, "cwd").value_or("");
          d.starred = input_bool(doc, "isStarred");
          const InputJson* archived = input_member(doc, "isArchived");
          // Only an absent member, null or false means not archived. Any other value, even 0 or an
          // empty text, hides the session.
          d.archived = archived && !archived->is_null() && !(archived->is_boolean() && !archived->get<bool>());
          if (const InputJson* a = input_member(doc, "lastActivityAt"))
            d.last_activity = input_whole_number(*a).value_or(0);
          c.descriptor = std::move(d);
        }
      }
      cached = cache_.insert_or_assign(key, std::move(c)).first;
    }
    if (!cached->second.descriptor) {
      health_.warn("claude", warning);
      // Set only while snapshot() walks; other callers report to the health book alone.
      if (warnings_) warnings_->push_back(warning);
      continue;
    }
    const Descriptor& d = *cached->second.descriptor;
    // A copy under another file name is ignored, so it cannot claim its session a second time.
    // Without an activity time ownership could not be judged, so such a descriptor is dropped as
    // well.
    if (d.session_id + ".json" != name || d.archived || !is_claude_cli_session_id(d.cli_session_id) ||
        d.last_activity <= 0)
      continue;
    out.push_back(d);
  }
  const std::string prefix = folder.string() + "/";
  std::erase_if(cache_, [&](const auto& e) { return e.first.starts_with(prefix) && !seen.contains(e.first); });
  return out;
}

// Several starred descriptors may name one CLI session; the map keeps the one with the newest
// activity, so a session takes one slot at most.
std::vector<ClaudePinnedSession> ClaudeSource::pinned_sessions() {
  std::map<std::string, ClaudePinnedSession> newest;
  for (const Descriptor& d : descriptors(paths_.app_root / "claude-code-sessions", "置顶会话索引解析失败")) {
    if (!d.starred.value_or(false) || !is_claude_desktop_session_id(d.session_id)) continue;
    auto& best = newest[d.cli_session_id];
    // An empty id marks an entry that operator[] has just made. On equal activity the descriptor
    // met first stays.
    if (!best.cli_session_id.empty() && best.at >= d.last_activity) continue;
    best = {d.cli_session_id, d.session_id, d.last_activity, d.last_focused_at, d.title, d.cwd};
  }
  std::vector<ClaudePinnedSession> out;
  for (auto& [id, s] : newest) out.push_back(std::move(s));
  // The map yields ids in ascending order and the sort is stable, so sessions with equal activity
  // keep that order and do not swap slots between walks.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  return out;
}

// Counts unstarred sessions and both desktop modes too, since any second claim on an id makes its
// owner unclear.
std::map<std::string, ClaudeSource::Claim> ClaudeSource::claims() {
  std::map<std::string, Claim> out;
  for (const char* folder : {"local-agent-mode-sessions", "claude-code-sessions"}) {
    for (const Descriptor& d : descriptors(paths_.app_root / folder, "桌面会话索引解析失败")) {
      auto& c = out[d.cli_session_id];
      // Later claims raise the count but leave the activity alone. That is enough, because
      // owned_files() uses the activity only when the count is 1.
      if (c.count++ == 0) c.activity = d.last_activity;
    }
  }
  return out;
}

// Looked up anew at each call, so an account folder that appears later is included. Folders that
// do not exist add no root.
std::vector<fs::path> ClaudeSource::transcript_roots() const {
  std::vector<fs::path> roots;
  std::error_code ec;
  if (fs::is_directory(paths_.home / ".claude" / "projects", ec)) roots.push_back(paths_.home / ".claude" / "projects");
  for (const auto& de : fs::directory_iterator(paths_.app_root / "ccd-session-secrets",
                                               fs::directory_options::skip_permission_denied, ec))
    if (de.is_directory(ec) && fs::is_directory(de.path() / "projects", ec)) roots.push_back(de.path() / "projects");
  return roots;
}

void ClaudeSource::list_transcripts() {
  const platform::PathWatch::Changes changes = transcript_watch_.changes();
  // Both tests are needed: without new changes, the index may still be behind the listing's
  // generation. The starting value of all ones stands for an index not built yet.
  if (!changes.any() && listed_at_ == transcripts_listed_.generation()) return;
  transcripts_listed_.apply(changes, transcript_roots());
  // Changes that left the listing's generation alone leave the index valid, so it is not rebuilt.
  if (listed_at_ == transcripts_listed_.generation()) return;
  listed_at_ = transcripts_listed_.generation();
  transcripts_by_id_.clear();
  // One id can have files under several roots, so all are kept and owned_files() chooses among
  // them.
  for (const auto& [folder, files] : transcripts_listed_.folders())
    for (const fs::path& f : files) transcripts_by_id_[ascii_lower(f.stem().string())].push_back(f);
}

std::map<std::string, fs::path> ClaudeSource::owned_files(const std::map<std::string, Claim>& claims,
                                                          const std::vector<std::string>& ids) {
  std::map<std::string, fs::path> out;
  list_transcripts();
  for (const std::string& id : ids) {
    const auto claim = claims.find(id);
    const auto found = transcripts_by_id_.find(id);
    // An id claimed twice gets no file at all rather than a guess between the claimants.
    if (claim == claims.end() || claim->second.count != 1 || found == transcripts_by_id_.end()) continue;
    std::optional<std::int64_t> newest;
    for (const fs::path& p : found->second) {
      // The files' write times are read at every question, never kept: they move without a
      // change of the tree.
      const auto stamp = platform::file_stamp(p);
      if (!stamp || !stamp->regular) continue;
      // A transcript the command-line tool went on writing after the app last touched the session
      // is no longer the app's.
      if (stamp->write_ns / 1'000'000 > claim->second.activity + kOwnedSlackMs) continue;
      // Among the files that pass, the latest write wins; on a tie the first one listed stays.
      if (newest && *newest >= stamp->write_ns) continue;
      newest = stamp->write_ns;
      out[id] = p;
    }
  }
  return out;
}

// Walks the descriptors at each call and covers every claimed id, where snapshot() reuses its last
// walk and asks only for the pinned ones.
std::map<std::string, fs::path> ClaudeSource::session_files() {
  const std::map<std::string, Claim> all = claims();
  std::vector<std::string> ids;
  for (const auto& [id, claim] : all) ids.push_back(id);
  return owned_files(all, ids);
}

HarnessSnapshot ClaudeSource::snapshot(WallTime now) {
  HarnessSnapshot s;
  // The notice is asked for before the walk, so a change made during the walk is left for the next
  // snapshot.
  if (!walked_.complete || descriptor_watch_.changed()) {
    walked_ = {};
    warnings_ = &walked_.warnings;
    walked_.pinned = pinned_sessions();
    // Cut after the sort, so the four newest remain.
    if (walked_.pinned.size() > 4) walked_.pinned.resize(4);
    // A second walk over both folders, mostly answered from the descriptor cache. It is skipped
    // when no pin needs an owner.
    if (!walked_.pinned.empty()) walked_.claims = claims();
    warnings_ = nullptr;
    walked_.complete = true;  // a walk that threw is done again
  } else {
    // Gives the health book the same warnings a fresh walk would, so a broken descriptor is not
    // forgotten merely because nothing was read.
    for (const std::string_view w : walked_.warnings) health_.warn("claude", w);
  }
  const auto& pinned = walked_.pinned;
  std::vector<std::string> ids;
  for (const auto& session : pinned) ids.push_back(session.cli_session_id);
  const auto files = owned_files(walked_.claims, ids);
  const bool running = processes_.running("Claude");
  s.running = running;
  s.win = static_cast<int>(pinned.size());
  std::vector<std::string> errors;
  for (size_t i = 0; i < pinned.size(); ++i) {
    const auto& session = pinned[i];
    TaskDetail detail;
    const auto file = files.find(session.cli_session_id);
    if (file != files.end()) {
      const TranscriptObservation o = transcripts_.observe_claude_session(file->second, now);
      // While the app is not running the slot shows 3 whatever the transcript says, but the
      // transcript is still read for its detail and today's tokens.
      s.states[i] = running ? o.state : 3;
      detail = o.detail;
      s.daily += o.daily;
      // An error shared by several transcripts is listed once: "x", "y", "x" becomes "x; y".
      if (!o.error.empty() && std::find(errors.begin(), errors.end(), o.error) == errors.end())
        errors.push_back(o.error);
    } else {
      s.states[i] = running ? 0 : 3;
    }
    MonitorTaskDetail task = new_live_task_detail(session.cli_session_id, detail, nullptr);
    // The descriptor's title and project replace those from the transcript, but only when some
    // text is left after cleaning.
    if (std::string title = task_object_text(session.title); !title.empty()) task.title = std::move(title);
    if (std::string project = task_object_text(task_project(session.cwd)); !project.empty())
      task.project = std::move(project);
    s.tasks.push_back(to_json(task));
  }
  if (errors.empty()) {
    health_.set_ok("claude");
  } else {
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : "; ") + e;
    health_.set_error("claude", joined);
  }
  return s;
}

}  // namespace dv::monitor
