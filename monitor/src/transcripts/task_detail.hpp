#pragma once
// The task of one keyboard slot, and the cleaning of every text shown for it.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/local_time.hpp"

namespace dv::monitor {

// What a transcript says about its task; any field may be empty.
struct TaskDetail {
  std::string title, project, activity, updated;
  bool operator==(const TaskDetail&) const = default;
};

// "MonitorTaskDetail": "id" always, the other keys only when non-empty.
struct MonitorTaskDetail {
  std::string id, title, project, activity, updated;
  bool operator==(const MonitorTaskDetail&) const = default;
};

dv::OrderedJson to_json(const MonitorTaskDetail& task);
// Reads a task object back (daily.json, live.json); nullopt when it is not an object with an "id" text.
std::optional<MonitorTaskDetail> task_from_json(const dv::Json& value);

// Index entry of a task (titles the agents keep in their own index files).
struct TaskIndexEntry {
  std::string title, project;
};

// id from the detail, then the four texts cleaned (limit 120); title and project of the index
// entry replace the detail's when non-empty.
MonitorTaskDetail new_live_task_detail(std::string_view id, const TaskDetail& detail,
                                       const TaskIndexEntry* index_entry);

// Text cleaning: not a text gives ""; control characters become spaces, white space runs (the
// Unicode set) become one space, trimmed, cut to `limit` UTF-16 units without splitting a pair.
std::string task_text_value(const dv::Json& value, std::size_t limit = 120);
std::string task_text(std::string_view text, std::size_t limit = 120);
// A text of the task object: cleaned, then cleaned once more, so a cut that ended in a blank loses it.
// Every text a source puts into a MonitorTaskDetail goes through here.
std::string task_object_text(std::string_view text);
// The name of the working folder: last component of the path.
std::string task_project(std::string_view path);
// The title a user message gives (its text, or the text of its first text block), or "" for
// injected instructions and non-text content.
std::string task_user_title(std::optional<std::string_view> first_text);
// set_task_activity's activity alone, written over `activity` in place.
void set_activity_label(std::string& activity, std::string_view label, std::optional<std::string_view> tool);
// activity := label (+ ": " + tool when tool is 1..80 word characters, '.', ':' or '-');
// updated := local time of `time`, or "" without a time.
void set_task_activity(TaskDetail& detail, std::string_view label, std::optional<TimeMs> time,
                       std::optional<std::string_view> tool = std::nullopt);

// A text shown as a page or a plug-in gave it: control characters become spaces, cut to `limit`
// UTF-16 units without splitting a pair; when `trim`, trimmed (Unicode white space) before the cut and
// after it, so a cut title never ends in a blank.
std::string plain_text(std::string_view text, std::size_t limit, bool trim);
// A task object with all five keys, as the Trae and DeepSeek sources give them.
dv::OrderedJson full_task_json(std::string_view id, std::string_view title, std::string_view project,
                               std::string_view activity, std::string_view updated);

}  // namespace dv::monitor
