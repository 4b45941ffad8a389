/*
 * Folds transcript records one by one into a TranscriptCacheEntry: project, title and activity for
 * display, the marker for where the turn stands, and the token counts. Sidechain, meta and API
 * error records leave the description and the marker alone, though an API error is remembered for
 * a later turn_duration line. Records have to come in file order, since title, marker and the
 * interrupted flag build on what earlier records left. Token counting has its own filter, so
 * sidechain responses are counted too.
 */
#include "transcript_interpreters.hpp"

#include "core/text_file.hpp"
#include "task_detail.hpp"
#include "token_counts.hpp"
#include "transcript_values.hpp"

namespace dv::monitor {

// Without `counted_elsewhere` the message ids met are noted in the entry; with it, ids in that set
// are skipped and none are noted. A record without a time is not counted.
void count_claude_tokens(TranscriptCacheEntry& e, const Json& rec, const std::optional<TimeMs>& time,
                         const std::unordered_set<std::string>* counted_elsewhere) {
  if (!ci_equal(ci_text(rec, "type"), "assistant") || truthy(ci_get(rec, "isApiErrorMessage"))) return;
  const Json& message = member(rec, "message");
  if (!message.is_object()) return;
  const Json& usage = member(message, "usage");
  if (!usage.is_object() || !time) return;
  const Json* id = ci_get(message, "id");
  std::string identity;
  // The identity falls back in steps: request id and message id together, then the record's uuid,
  // then the line count, such as "line:12" when e.lines is 12.
  if (id && !id->is_null()) {
    const std::string id_text = id->is_string() ? id->get<std::string>() : id->dump();
    if (counted_elsewhere && counted_elsewhere->contains(id_text)) return;  // a replay of the session's response
    if (!counted_elsewhere) e.message_ids.insert(id_text);
    identity = Json::array({member(rec, "requestId"), *id}).dump();
  } else if (const std::string uuid = ci_text(rec, "uuid"); !uuid.empty()) {
    identity = uuid;
  } else {
    identity = "line:" + std::to_string(e.lines);
  }
  count_response(e, identity, claude_usage_count(usage), *time);
}

void apply_claude(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ascii_lower(ci_text(rec, "type"));
  const auto time = record_time(rec);
  const bool side = truthy(ci_get(rec, "isSidechain"));
  const bool meta = truthy(ci_get(rec, "isMeta"));
  const bool api_error = truthy(ci_get(rec, "isApiErrorMessage"));
  const bool plain = !side && !meta && !api_error;
  const Json& message = member(rec, "message");
  const Json& content = member(message, "content");
  const std::string stop = message.is_object() ? ci_text(message, "stop_reason") : std::string();
  const bool turn_end = ci_equal(stop, "end_turn") || ci_equal(stop, "stop_sequence");

  if (plain) {
    if (const Json* cwd = ci_get(rec, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
    // A custom title replaces whatever title stands, while a summary or a user message only fills
    // an empty one.
    if (kind == "custom-title") {
      if (const Json* t = ci_get(rec, "customTitle")) e.detail.title = task_text_value(*t);
    } else if (kind == "summary") {
      if (e.detail.title.empty()) e.detail.title = task_text_value(member(rec, "summary"));
    } else if (kind == "user") {
      const std::string title = task_user_title(content);
      if (e.detail.title.empty()) e.detail.title = title;
      set_task_activity(e.detail,
                        is_interrupt(content)      ? "任务中断"
                        : only_tool_results(content) ? "工具已返回"
                                                     : "收到新请求",
                        time);
    } else if (kind == "assistant") {
      const Json* tool = nullptr;
      if (content.is_array())
        for (const auto& el : content)
          if (el.is_object() && type_is(el, "tool_use")) tool = ci_get(el, "name");
      if (turn_end) set_task_activity(e.detail, "任务完成", time);
      else if (tool) set_task_activity(e.detail, "调用工具", time, tool);
      else set_task_activity(e.detail, "正在回复", time);
    }
  }

  if (time && !side) e.last = time;

  // Each later assistant record outside a sidechain sets this anew, so a good response after an
  // error clears it.
  if (kind == "assistant" && !side) e.api_error = api_error;
  if (plain) {
    if (kind == "user") {
      // Claude Code writes the interrupt as a one-element list, older versions as a plain text.
      if (is_interrupt(content)) {
        e.marker = Marker::aborted;
        e.interrupted = true;
      } else if (non_empty_content(content) && !only_tool_results(content)) {
        e.marker = Marker::started;
        e.interrupted = false;
      }
    } else if (kind == "assistant") {
      e.marker = turn_end ? Marker::completed : Marker::started;
    } else if (kind == "system") {
      // A stop_hook_summary on an unfinished turn marks it aborted, but a turn_duration after it
      // still makes that completed, unless the turn was interrupted or its last response was an
      // API error.
      const std::string sub = ascii_lower(ci_text(rec, "subtype"));
      // Many versions write no stop reason at all; the turn's duration line then marks its end.
      if (sub == "turn_duration" && e.marker != Marker::completed)
        e.marker = e.interrupted || e.api_error ? Marker::aborted : Marker::completed;
      else if (sub == "stop_hook_summary" && e.marker != Marker::completed)
        e.marker = Marker::aborted;
    }
  }

  count_claude_tokens(e, rec, time, nullptr);
}

}  // namespace dv::monitor
