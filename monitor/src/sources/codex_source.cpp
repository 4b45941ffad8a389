/*
 * Fills four keyboard slots from the threads pinned in Codex's global state file. Each read takes
 * the pins, refreshes the listing of rollout files, and chooses for each thread the desktop
 * rollouts that make up its current run; the transcript cache then turns those pages into state
 * and tokens. The choice is kept until the pins, the listing or the size of a file not recognised
 * as a desktop session changes. The listing must be refreshed before its generation is compared,
 * or a new file would go unnoticed.
 */
#include "sources/codex_source.hpp"

#include <algorithm>
#include <set>

#include "core/json_input.hpp"
#include "platform/file_stamp.hpp"

namespace dv::monitor {
namespace fs = std::filesystem;

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens; rollout_files() leaves out an
// id that fails.
bool is_safe_task_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Writes are not watched, since a growing rollout leaves the listing as it is. Growth that matters
// to the choice is found by undecided_grew() instead.
CodexSource::CodexSource(fs::path codex_home, fs::path sessions, Clock& clock)
    : home_(std::move(codex_home)),
      sessions_(std::move(sessions)),
      global_state_(home_ / ".codex-global-state.json"),
      sessions_watch_({sessions_}, clock, {.recursive = true, .writes = false}),
      rollouts_listed_({.keeps = [](const fs::path& p) { return p.filename().string().starts_with("rollout-"); },
                        .enters = [](const fs::path&) { return true; }}) {}

// Keeps the file's order, which becomes the slot order. A missing or unparsable file gives no
// pins, and entries that are empty or not text are skipped.
std::vector<std::string> CodexSource::pinned_thread_ids() const {
  std::vector<std::string> ids;
  const auto text = state_files_.read(global_state_);
  if (!text) return ids;
  const dv::Json doc = parse_bounded_json(*text);
  if (!doc.is_object()) return ids;
  const auto it = doc.find("pinned-thread-ids");
  if (it == doc.end() || !it->is_array()) return ids;
  for (const auto& v : *it)
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) ids.push_back(v.get<std::string>());
  return ids;
}

namespace {

enum class RolloutName { other, plain, page };

// Whether a rollout file name is for the thread: "rollout-<time>-<id>.jsonl", or a later page or a
// reverted copy "rollout-<time>-<id>_<rollout id>.jsonl". Compared exactly, never as a pattern.
RolloutName rollout_name(std::string_view name, std::string_view id) {
  if (name.ends_with(".jsonl.zst")) name.remove_suffix(4);  // compressed by Codex's maintenance
  if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) return RolloutName::other;
  const std::string plain = "-" + std::string(id) + ".jsonl";
  // The 8 is the length of "rollout-", so at least one character of time must stand before the id.
  // For id "ab" the ending has 9 characters: "rollout-T-ab.jsonl" has 18 and passes,
  // "rollout--ab.jsonl" has 17 and does not.
  if (name.ends_with(plain) && name.size() > plain.size() + 8) return RolloutName::plain;
  const std::string paged = "-" + std::string(id) + "_";
  const size_t at = name.rfind(paged);
  // After the id there must be a non-empty rollout id without another underscore, then the 6
  // characters of ".jsonl". For id "ab", "rollout-T-ab_7.jsonl" has the match at 9 and 20
  // characters, more than 9 + 4 + 6, so it is a page.
  const bool page = at != std::string_view::npos && at >= 8 &&
                    name.find('_', at + paged.size()) == std::string_view::npos && name.size() > at + paged.size() + 6;
  return page ? RolloutName::page : RolloutName::other;
}

}  // namespace

void CodexSource::list_rollouts() { rollouts_listed_.apply(sessions_watch_.changes(), {sessions_}); }

// Gives each thread's pages in time order, starting with its latest plain rollout. Threads without
// a desktop rollout are absent from the result.
std::map<std::string, std::vector<fs::path>> CodexSource::rollout_files(const std::vector<std::string>& thread_ids) {
  list_rollouts();
  std::map<std::string, std::vector<fs::path>> found;
  std::vector<std::string> safe;
  for (const auto& id : thread_ids)
    if (is_safe_task_id(id)) safe.push_back(id);
  std::error_code ec;
  if (safe.empty()) return {};
  for (const auto& [folder, files] : rollouts_listed_.folders()) {
    for (const fs::path& f : files) {
      const std::string name = f.filename().string();
      for (const auto& id : safe)
        if (rollout_name(name, id) != RolloutName::other && fs::is_regular_file(f, ec)) found[id].push_back(f);
    }
  }
  std::map<std::string, std::vector<fs::path>> chosen;
  for (auto& [id, files] : found) {
    // The name begins with the thread's start time, so the name order is the time order; the
    // write time is not used (it can lag by hours).
    // Where a plain and a compressed copy exist, the plain one is current.
    const std::set<fs::path> present(files.begin(), files.end());
    // Tested against a copy of the list, because erase_if moves the elements while it runs.
    // Dropping ".zst" from "x.jsonl.zst" gives the "x.jsonl" to look for.
    std::erase_if(files, [&present](const fs::path& f) {
      return f.extension() == ".zst" && present.count(fs::path(f).replace_extension()) > 0;
    });
    // Compares file names without the folder or ".zst", so neither where a rollout lies nor its
    // compression affects its place.
    const auto key = [](const fs::path& f) {
      std::string n = f.filename().string();
      return n.ends_with(".zst") ? n.substr(0, n.size() - 4) : n;
    };
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
    std::vector<fs::path> desktop;
    std::optional<std::size_t> start;
    for (const auto& f : files) {
      if (!is_desktop(f)) continue;  // the command-line tool's files
      // Each plain file starts the run afresh; a page starts it only when it is the first desktop
      // file. For plain A, page B, plain C, page D the start moves from 0 to 2 and the result is
      // C, D. With B and D alone it is B, D.
      if (rollout_name(f.filename().string(), id) == RolloutName::plain || (!start && desktop.empty()))
        start = desktop.size();
      desktop.push_back(f);
    }
    if (!start) continue;
    std::vector<fs::path> pages{desktop[*start]};
    for (std::size_t i = *start + 1; i < desktop.size(); ++i)
      if (rollout_name(desktop[i].filename().string(), id) == RolloutName::page) pages.push_back(desktop[i]);
    chosen.emplace(id, std::move(pages));
  }
  return chosen;
}

bool CodexSource::is_desktop(const fs::path& rollout) {
  const auto st = platform::file_stamp(rollout);
  if (!st) return false;
  const auto it = desktop_tests_.find(rollout.string());
  // Identity alone is compared, so a rollout that passed is not tested again as it grows, while a
  // different file under the same path is.
  if (it != desktop_tests_.end() && it->second.same_file(*st)) return true;
  // Only a pass is kept: a file caught before its first line was written is tested again once it grew.
  if (!is_codex_desktop_session(rollout)) {
    // The size was taken before the test, so a line written during the test already counts as
    // growth.
    undecided_.insert_or_assign(rollout, st->size);
    return false;
  }
  // Bounds the memory of a long run. Clearing loses no decision, since each file is simply tested
  // again when next met.
  if (desktop_tests_.size() > 4096) desktop_tests_.clear();
  desktop_tests_.insert_or_assign(rollout.string(), *st);
  return true;
}

// Any difference in size counts, shrinking included. A file that has vanished does not count here;
// its removal is a matter for the folder watch.
bool CodexSource::undecided_grew() const {
  for (const auto& [file, size] : undecided_) {
    const auto st = platform::file_stamp(file);
    if (st && st->size != size) return true;
  }
  return false;
}

CodexThreadResult CodexSource::thread_of(const std::string& thread_id, const std::vector<fs::path>& pages,
                                         WallTime now) {
  CodexThreadResult r;
  r.thread_id = thread_id;
  // A thread without rollouts keeps the result's default values, so its slot is still filled.
  if (pages.empty()) return r;
  const TranscriptObservation o = transcripts_.observe_codex_pages(pages, now);
  r.state = o.state;
  r.tokens = o.total;
  r.last_any = o.last;
  r.daily_tokens = o.daily;
  r.daily_tokens_new = o.daily_new;
  r.detail = o.detail;
  r.error = o.error;
  return r;
}

CodexThreadResult CodexSource::thread_by_id(const std::string& thread_id, WallTime now) {
  const auto files = rollout_files({thread_id});
  const auto it = files.find(thread_id);
  return thread_of(thread_id, it == files.end() ? std::vector<fs::path>{} : it->second, now);
}

CodexSlots CodexSource::read(WallTime now) {
  CodexSlots slots;
  auto pinned = pinned_thread_ids();
  // The states have four places, and the loop below writes one for each pin.
  if (pinned.size() > 4) pinned.resize(4);
  slots.threads = pinned;
  slots.win = static_cast<int>(pinned.size());
  // Listed first, so that a change during the choice is seen by the next cycle.
  list_rollouts();
  // Any one of the three reasons is enough. The pins are compared with their order, so moving one
  // also makes a new choice.
  if (walked_for_ != pinned || walked_at_ != rollouts_listed_.generation() || undecided_grew()) {
    walked_for_.reset();  // a choice that throws is made again
    undecided_.clear();
    walked_ = rollout_files(pinned);
    walked_for_ = pinned;
    walked_at_ = rollouts_listed_.generation();
  }
  const auto& files = walked_;
  const TaskIndex& index = indexes_.get(home_ / "session_index.jsonl", Provider::codex);
  // Runs in pin order and adds a task and a result even for a thread without files, so index i
  // means the same thread in all the lists.
  for (size_t i = 0; i < pinned.size(); ++i) {
    const auto f = files.find(pinned[i]);
    CodexThreadResult r = thread_of(pinned[i], f == files.end() ? std::vector<fs::path>{} : f->second, now);
    slots.states[i] = r.state;
    slots.daily += r.daily_tokens;
    slots.daily_new += r.daily_tokens_new;
    const auto entry = index.find(pinned[i]);
    slots.tasks.push_back(new_live_task_detail(pinned[i], r.detail, entry == index.end() ? nullptr : &entry->second));
    slots.results.push_back(std::move(r));
  }
  return slots;
}

namespace {
// Indexed by state: 0 idle, 1 running, 2 done, 3 offline.
constexpr const char* kStateWords[] = {"空闲", "运行", "完成", "离线"};
}

// Writes all four slots however many are pinned. With the word "任务" and state 1, the first part is
// "槽1=任务1[运行]". A state outside 0 to 3 is shown as offline, which also keeps the index within the
// table.
std::string slot_parts(const SlotStates& states, std::string_view task_word) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i) out += " | ";
    const int s = states[static_cast<size_t>(i)];
    const std::string n = std::to_string(i + 1);
    out += "槽" + n + "=" + std::string(task_word) + n + "[" + kStateWords[s >= 0 && s <= 3 ? s : 3] + "]";
  }
  return out;
}

std::string codex_window_line(const CodexSlots& slots) {
  return "任务窗口 " + std::to_string(slots.win) + " 个：" +
         (slots.win == 0 ? std::string("Codex 未运行") : slot_parts(slots.states, "任务"));
}

}  // namespace dv::monitor
