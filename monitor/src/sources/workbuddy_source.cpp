/*
 * Assembles the state of up to four pinned conversations from several files under one root. Pins,
 * statuses and titles come from the newest usable sidebar snapshot, or from the older local
 * storage if there is none and no migration marker. For a running app, each id is then matched to
 * its newest transcript, which is observed together with the snapshot's status to give state and
 * tokens. The title index supplies task details that the sidebar's own title may override.
 */
#include "sources/workbuddy_source.hpp"

#include <algorithm>

#include "core/json_input.hpp"
#include "platform/file_stamp.hpp"
#include "sources/leveldb_log.hpp"
#include "transcripts/transcript_values.hpp"

namespace dv::monitor {
namespace fs = std::filesystem;

namespace {

// Ids may be written as text or as an integer: 42 and "42" both give "42". Anything else gives an
// empty id, which the callers skip.
std::string id_text(const dv::Json* v) {
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return v->dump();
  return {};
}

// Values that are not text keep their JSON form, so true becomes "true"; null becomes empty.
std::string value_text(const dv::Json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump(); }

std::string short_id(const std::string& id) { return id.size() > 8 ? id.substr(0, 8) : id; }

}  // namespace

WorkBuddySource::WorkBuddySource(fs::path root) : root_(std::move(root)) {}

std::optional<WorkBuddySnapshot> WorkBuddySource::read_sidebar_snapshot() const {
  struct Candidate {
    fs::path file;
    std::int64_t write_ns;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  // With the error code, a missing root gives an empty iteration instead of an exception, and the
  // result is nullopt.
  for (const auto& de : fs::directory_iterator(root_, fs::directory_options::skip_permission_denied, ec)) {
    if (!de.is_directory(ec)) continue;
    const fs::path f = de.path() / "sidebar-list-snapshot.json";
    if (const auto st = platform::file_stamp(f); st && st->regular) candidates.push_back({f, st->write_ns});
  }
  // Newest first. The stable sort leaves files with equal write times in the order the folder
  // listed them.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.write_ns > b.write_ns; });
  for (const auto& c : candidates) {
    const auto text = state_files_.read(c.file);
    // An unreadable or unparsable file does not end the search: the next older one is tried.
    if (!text) continue;
    const dv::Json doc = parse_bounded_json(*text);
    const dv::Json* items = doc.is_object() ? ci_get(doc, "items") : nullptr;
    // The presence of "items" is what makes a file usable. If it is not an array, or nothing in it
    // is pinned, the result is an empty snapshot, and older files are not consulted.
    if (!items) continue;
    WorkBuddySnapshot snap;
    snap.source = "sidebar-snapshot";
    if (items->is_array()) {
      for (const auto& item : *items) {
        if (!item.is_object()) continue;
        const std::string id = id_text(ci_get(item, "id"));
        const dv::Json* pinned = ci_get(item, "isPinned");
        // Only a real boolean true counts as pinned; 1 or "true" does not.
        if (id.empty() || !pinned || !pinned->is_boolean() || !pinned->get<bool>()) continue;
        if (ci_equal(ci_text(item, "lifecycle"), "archived")) continue;
        // Pins keep the order of the file, which later decides the slot each one gets.
        snap.pinned.push_back(id);
        if (const dv::Json* st = ci_get(item, "state")) snap.status[id] = value_text(*st);
        if (const dv::Json* t = ci_get(item, "title"); t && t->is_string()) snap.titles[id] = t->get<std::string>();
      }
    }
    return snap;
  }
  return std::nullopt;
}

WorkBuddySnapshot WorkBuddySource::snapshot() const {
  // A snapshot with no pins still counts as an answer, so unpinning everything does not bring back
  // the old storage.
  if (auto snap = read_sidebar_snapshot()) return *snap;
  WorkBuddySnapshot snap;
  std::error_code ec;
  if (fs::exists(root_ / ".legacy-localstorage-migration.done", ec)) {
    // After the migration the old storage may still list stale ids; they must not come back.
    snap.source = "snapshot-unavailable";
    return snap;
  }
  const auto storage = read_workbuddy_local_storage(root_ / "app" / "session" / "Local Storage" / "leveldb");
  // Each flag is set only once a value has parsed to the right type, so a broken value leaves the
  // search open for a later matching key. After that, further matches are ignored.
  bool have_pins = false, have_status = false;
  for (const auto& [key, value] : storage) {
    if (!have_pins && key.find("workbuddy-pinned-conversations") != std::string::npos) {
      const dv::Json list = parse_bounded_json(value);
      if (!list.is_array()) continue;
      have_pins = true;
      for (const auto& el : list)
        if (el.is_object())
          if (std::string id = id_text(ci_get(el, "id")); !id.empty()) snap.pinned.push_back(std::move(id));
    } else if (!have_status && key.find("codebuddy-conversation-status-snapshot") != std::string::npos) {
      const dv::Json obj = parse_bounded_json(value);
      if (!obj.is_object()) continue;
      have_status = true;
      for (auto it = obj.begin(); it != obj.end(); ++it) snap.status[it.key()] = value_text(it.value());
    }
  }
  return snap;
}

// One walk of the projects tree serves all ids. Ids without a transcript are absent from the
// result, and the same file name in two folders resolves to the later write time.
std::map<std::string, fs::path> WorkBuddySource::transcripts_of(const std::vector<std::string>& ids) const {
  std::map<std::string, std::pair<fs::path, std::int64_t>> newest;
  std::map<std::string, std::string> by_name;  // "<id>.jsonl" -> id, for ids that may name a file
  // An id that fails the check is never looked up as a file name.
  for (const auto& id : ids)
    if (is_safe_task_id(id)) by_name.emplace(id + ".jsonl", id);
  std::error_code ec;
  const fs::path projects = root_ / "projects";
  if (by_name.empty() || !fs::is_directory(projects, ec)) return {};
  // Incrementing with the error code avoids exceptions from folders that change during the walk.
  // An error ends the walk, and what was found up to then is still returned.
  for (fs::recursive_directory_iterator it(projects, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto match = by_name.find(it->path().filename().string());
    if (match == by_name.end()) continue;
    const auto st = platform::file_stamp(it->path());
    if (!st || !st->regular) continue;
    // A first match creates an entry with an empty path, which the next line takes as "nothing
    // yet". With write times 5, 9 and 7, the file written at 9 stays.
    auto& best = newest[match->second];
    if (best.first.empty() || st->write_ns > best.second) best = {it->path(), st->write_ns};
  }
  std::map<std::string, fs::path> out;
  for (auto& [id, best] : newest) out.emplace(id, best.first);
  return out;
}

WorkBuddyConversation WorkBuddySource::session_at(const std::string& id, const fs::path* transcript,
                                                  const std::map<std::string, std::string>& status, bool app_running,
                                                  WallTime now) {
  WorkBuddyConversation c;
  c.id = id;
  // With the app stopped, the state is 3 whatever the files say, and the transcript is not
  // observed.
  if (!app_running) {
    c.state = 3;
    return c;
  }
  const auto st = status.find(id);
  const TranscriptObservation o =
      transcripts_.observe(transcript ? *transcript : fs::path(), Provider::workbuddy, now,
                           st == status.end() ? std::string_view() : std::string_view(st->second));
  c.state = o.state;
  c.tokens = o.total;
  c.daily_tokens = o.daily;
  c.last_any = o.last;
  c.detail = o.detail;
  return c;
}

WorkBuddyConversation WorkBuddySource::session_state(const std::string& id,
                                                     const std::map<std::string, std::string>& status, bool app_running,
                                                     WallTime now) {
  // Walks the whole projects tree for a single id; read() looks up all its ids in one walk
  // instead.
  const auto files = transcripts_of({id});
  const auto it = files.find(id);
  // The pointer refers into files, which therefore has to outlive the call.
  return session_at(id, it == files.end() ? nullptr : &it->second, status, app_running, now);
}

WorkBuddySlots WorkBuddySource::read(WallTime now, bool app_running) {
  WorkBuddySlots slots;
  const WorkBuddySnapshot snap = snapshot();
  slots.snapshot_source = snap.source;
  slots.running = app_running;
  slots.threads = snap.pinned;
  // Cut before the transcripts are looked up, so pins past the fourth cost nothing and each index
  // below fits a slot.
  if (slots.threads.size() > 4) slots.threads.resize(4);
  slots.win = static_cast<int>(slots.threads.size());
  // The walk is skipped for a stopped app, because session_at would not use its result.
  const auto files = app_running ? transcripts_of(slots.threads) : std::map<std::string, fs::path>();
  // The reference stays valid through the loop, as nothing in it asks the cache for this path
  // again.
  const TaskIndex& index = indexes_.get(root_ / "app" / "sessions.json", Provider::workbuddy);
  for (size_t i = 0; i < slots.threads.size(); ++i) {
    const std::string& id = slots.threads[i];
    const auto f = files.find(id);
    WorkBuddyConversation c = session_at(id, f == files.end() ? nullptr : &f->second, snap.status, app_running, now);
    slots.states[i] = c.state;
    slots.daily += c.daily_tokens;
    const auto entry = index.find(id);
    MonitorTaskDetail task = new_live_task_detail(id, c.detail, entry == index.end() ? nullptr : &entry->second);
    // The sidebar's title replaces the one from the index, unless it comes out empty after
    // conversion.
    if (const auto t = snap.titles.find(id); t != snap.titles.end())
      if (std::string title = task_object_text(t->second); !title.empty()) task.title = std::move(title);
    slots.tasks.push_back(std::move(task));
    // Moved last, after its state, tokens and detail have been used. Threads, tasks and sessions
    // share the same index.
    slots.sessions.push_back(std::move(c));
  }
  return slots;
}

std::string workbuddy_order_line(const std::vector<std::string>& pinned) {
  std::string out = "WorkBuddy 置顶顺序变化: ";
  // Ids are cut to 8 bytes to keep the line short: "abcdefghij" and "xyz" give "abcdefgh -> xyz".
  for (size_t i = 0; i < pinned.size(); ++i) out += (i ? " -> " : "") + short_id(pinned[i]);
  return out;
}

std::string workbuddy_window_line(const WorkBuddySlots& slots) {
  return "WorkBuddy 窗口 " + std::to_string(slots.win) + " 个：" + slot_parts(slots.states, "WB会话");
}

}  // namespace dv::monitor
