/*
 * Turns raw transcript and index texts into short one-line strings for a task, and carries tasks
 * to and from JSON. Text is decoded to code points, cleaned and re-encoded, with lengths counted
 * in UTF-16 units. A TaskDetail becomes a MonitorTaskDetail in new_live_task_detail, which cleans
 * each text again and lets index entries override; to_json then drops empty fields and
 * task_from_json restores them as "". No state is kept between calls.
 */
#include "transcripts/task_detail.hpp"

#include "core/utf8.hpp"

namespace dv::monitor {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string_view first_line(std::string_view s) {
  const size_t lf = s.find('\n');
  std::string_view line = lf == std::string_view::npos ? s : s.substr(0, lf);
  // A '\r' is dropped only as half of a "\r\n" ending; without a line feed the text is returned
  // unchanged.
  if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
  return line;
}

std::string_view skip_leading_space(std::string_view s) {
  // ASCII and the common wide blanks; enough to see what the text begins with.
  const std::u32string cps = decode_utf8(s.substr(0, std::min<size_t>(s.size(), 256)));
  size_t bytes = 0;
  for (char32_t cp : cps) {
    if (!is_unicode_space(cp)) break;
    // The byte length is worked out from the code point, since decoding lost the offsets: U+3000
    // counts 3 bytes.
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return s.substr(std::min(bytes, s.size()));
}

// The 80 is in bytes, which equals characters here because any non-ASCII byte fails the tests
// below.
bool is_tool_name(std::string_view t) {
  if (t.empty() || t.size() > 80) return false;
  for (char c : t) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && c != '.' && c != ':' && c != '-') return false;
  }
  return true;
}

void put(dv::OrderedJson& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

}  // namespace

std::string task_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit * 4));
  bool pending_space = false;
  std::size_t units = 0;
  for (char32_t cp : decode_utf8(text)) {
    if (cp < 0x20 || cp == 0x7F || is_unicode_space(cp)) {
      // A blank is only remembered here and written before the next visible character, so runs
      // collapse and trailing blanks vanish.
      pending_space = !out.empty();  // leading blanks are trimmed away
      continue;
    }
    if (pending_space) {
      if (units + 1 > limit) break;
      out.push_back(' ');
      ++units;
      pending_space = false;
    }
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    // A code point above U+FFFF needs two units and is dropped whole when one is left. A space
    // written just before it then stays at the end, which is why task_object_text cleans twice.
    if (units + w > limit) break;
    append_utf8(out, cp);
    units += w;
  }
  return out;
}

std::string task_object_text(std::string_view text) { return task_text(task_text(text)); }

std::string task_text_value(const dv::Json& value, std::size_t limit) {
  return value.is_string() ? task_text(value.get_ref<const std::string&>(), limit) : std::string();
}

std::string task_project(std::string_view path) {
  // Cleaning comes first so that trailing blanks cannot hide a final separator. "C:\work\app\"
  // loses its last backslash and gives "app"; "/" becomes empty and gives "".
  std::string p = task_text(path, 600);
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const size_t cut = p.find_last_of("/\\");
  return task_text(cut == std::string::npos ? std::string_view(p) : std::string_view(p).substr(cut + 1), 120);
}

std::string task_user_title(std::optional<std::string_view> first_text) {
  if (!first_text) return {};
  const std::string_view s = *first_text;
  // The prefixes are tested past leading blanks, but the title is the first line of the text as it
  // stands, so "\nfix" gives "".
  const std::string_view head = skip_leading_space(s);
  if (starts_with(head, "<") || starts_with(head, "# AGENTS") || starts_with(head, "# Environment") ||
      starts_with(head, "You are "))
    return {};
  return task_text(first_line(s));
}

void set_activity_label(std::string& activity, std::string_view label, std::optional<std::string_view> tool) {
  activity.assign(label);
  // A tool name that fails the check is left out whole and the label stands alone.
  if (tool && is_tool_name(*tool)) activity.append(": ").append(*tool);
}

void set_task_activity(TaskDetail& detail, std::string_view label, std::optional<TimeMs> time,
                       std::optional<std::string_view> tool) {
  set_activity_label(detail.activity, label, tool);
  detail.updated = time ? local_date_time_ms(*time) : std::string();
}

dv::OrderedJson to_json(const MonitorTaskDetail& task) {
  dv::OrderedJson j = dv::OrderedJson::object();
  j["id"] = task.id;
  put(j, "title", task.title);
  put(j, "project", task.project);
  put(j, "activity", task.activity);
  put(j, "updated", task.updated);
  return j;
}

std::optional<MonitorTaskDetail> task_from_json(const dv::Json& value) {
  // Only a missing or non-text id rejects the object; other fields of a wrong kind read as "".
  // Texts are taken as stored, without cleaning.
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  MonitorTaskDetail t;
  t.id = id->get<std::string>();
  auto text = [&](const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  t.title = text("title");
  t.project = text("project");
  t.activity = text("activity");
  t.updated = text("updated");
  return t;
}

MonitorTaskDetail new_live_task_detail(std::string_view id, const TaskDetail& detail,
                                       const TaskIndexEntry* index_entry) {
  MonitorTaskDetail t;
  t.id = std::string(id);
  t.title = task_object_text(detail.title);
  t.project = task_object_text(detail.project);
  t.activity = task_object_text(detail.activity);
  t.updated = task_object_text(detail.updated);
  if (index_entry) {
    // Emptiness is tested after cleaning, so an index title of blanks alone does not replace the
    // transcript's.
    if (auto title = task_object_text(index_entry->title); !title.empty()) t.title = title;
    if (auto project = task_object_text(index_entry->project); !project.empty()) t.project = project;
  }
  return t;
}

// Unlike task_text, this keeps inner runs of blanks at their full length.
std::string plain_text(std::string_view text, std::size_t limit, bool trim) {
  std::u32string cps = decode_utf8(text);
  for (char32_t& cp : cps)
    if (cp < 0x20 || cp == 0x7F) cp = U' ';
  size_t from = 0, to = cps.size();
  if (trim) {
    while (from < to && is_unicode_space(cps[from])) ++from;
    while (to > from && is_unicode_space(cps[to - 1])) --to;
  }
  size_t cut = from;
  for (std::size_t units = 0; cut < to; ++cut) {
    const std::size_t w = cps[cut] >= 0x10000 ? 2 : 1;
    if (units + w > limit) break;
    units += w;
  }
  // The cut can expose a blank that was inside the text: "ab cd" with limit 3 is cut to "ab " and
  // ends as "ab".
  if (trim)
    while (cut > from && is_unicode_space(cps[cut - 1])) --cut;
  std::string out;
  for (size_t i = from; i < cut; ++i) append_utf8(out, cps[i]);
  return out;
}

// Empty texts keep their keys here, where to_json leaves them out.
dv::OrderedJson full_task_json(std::string_view id, std::string_view title, std::string_view project,
                               std::string_view activity, std::string_view updated) {
  return dv::OrderedJson{
      {"id", id}, {"title", title}, {"project", project}, {"activity", activity}, {"updated", updated}};
}

}  // namespace dv::monitor
