/*
 * Builds maps from task id to title, and for WorkBuddy also project, out of two file formats, and
 * caches them by path. The cache compares the file's stamp first, and reads and parses only on a
 * mismatch.
 */
#include "sources/task_index.hpp"

#include "core/json_input.hpp"
#include "platform/file_stamp.hpp"
#include "transcripts/transcript_values.hpp"

namespace dv::monitor {

TaskIndex parse_codex_index(std::string_view jsonl) {
  TaskIndex index;
  size_t from = 0;
  while (from < jsonl.size()) {
    size_t lf = jsonl.find('\n', from);
    // The last line may lack its newline; it then runs to the end of the text.
    if (lf == std::string_view::npos) lf = jsonl.size();
    const dv::Json line = parse_bounded_json(jsonl.substr(from, lf - from));
    from = lf + 1;
    if (!line.is_object()) continue;
    const dv::Json* id = ci_get(line, "id");
    if (!id || !id->is_string()) continue;
    const dv::Json* name = ci_get(line, "thread_name");
    // Assignment makes the later line win, even when it has no thread_name: the title then becomes
    // empty.
    index[id->get<std::string>()] = TaskIndexEntry{name ? task_text_value(*name) : std::string(), {}};
  }
  return index;
}

TaskIndex parse_workbuddy_index(std::string_view json) {
  TaskIndex index;
  const dv::Json doc = parse_bounded_json(json);
  const dv::Json* sessions = doc.is_object() ? ci_get(doc, "sessions") : nullptr;
  if (!sessions || !sessions->is_array()) return index;
  for (const auto& s : *sessions) {
    if (!s.is_object()) continue;
    const std::string id = ci_text(s, "conversationId");
    if (id.empty()) continue;
    const dv::Json* title = ci_get(s, "title");
    index[id] = TaskIndexEntry{title ? task_text_value(*title) : std::string(), task_project(ci_text(s, "workDir"))};
  }
  return index;
}

// The reference points into the cache or to the shared empty index. Other paths don't disturb it,
// but a later call for the same path may replace its contents.
const TaskIndex& TaskIndexCache::get(const std::filesystem::path& path, Provider provider) {
  const auto st = platform::file_stamp(path);
  if (!st || !st->regular) return empty_;
  auto it = cache_.find(path.string());
  if (it != cache_.end() && it->second.size == st->size && it->second.stamp_ns == st->write_ns) return it->second.index;
  const auto text = provider == Provider::codex ? files_.read_newest_lines(path) : files_.read(path);
  if (!text) return empty_;
  Cached c;
  // The stamp was taken before the read. If the file changes in between, the older stamp is
  // stored, so the next call sees a difference and reads again.
  c.size = st->size;
  c.stamp_ns = st->write_ns;
  c.index = provider == Provider::codex ? parse_codex_index(*text) : parse_workbuddy_index(*text);
  if (provider != Provider::codex && c.index.empty()) {
    // A sessions file that does not parse is no index at all: try again next time.
    const dv::Json doc = parse_bounded_json(*text);
    // A valid object without sessions is cached as an empty index; only text that is not an object
    // is retried.
    if (!doc.is_object()) return empty_;
  }
  return cache_.insert_or_assign(path.string(), std::move(c)).first->second.index;
}

}  // namespace dv::monitor
