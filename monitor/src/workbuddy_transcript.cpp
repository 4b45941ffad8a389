/*
 * Applies one parsed JSON record to a cache entry, looking up members as it needs them. It first
 * updates what the user sees of the task, then the last time and the marker, and at the end counts
 * the tokens of records that carry a usage object. Records must come in transcript order, since
 * later ones overwrite earlier state.
 */
#include "transcript_interpreters.hpp"

#include "core/text_file.hpp"
#include "task_detail.hpp"
#include "token_counts.hpp"
#include "transcript_values.hpp"

namespace dv::monitor {

void apply_workbuddy(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ascii_lower(ci_text(rec, "type"));
  const std::string role = ascii_lower(ci_text(rec, "role"));
  const Json* status_v = ci_get(rec, "status");
  // A status that is not a text is still present, so it counts as not completed and blocks the
  // token count below.
  const bool completed = status_v && status_v->is_string() && ci_equal(status_v->get_ref<const std::string&>(), "completed");
  const auto time = record_time(rec);
  const bool side = truthy(ci_get(rec, "isSidechain"));
  // Records that are not plain change neither project, title nor activity, yet they go on to the
  // marker and the token count.
  const bool plain = !side && !truthy(ci_get(rec, "isMeta")) && !truthy(ci_get(rec, "isApiErrorMessage"));
  const bool assistant_message = kind == "message" && role == "assistant";

  if (plain) {
    if (const Json* cwd = ci_get(rec, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
    if (kind == "message" && role == "user") {
      if (e.detail.title.empty()) e.detail.title = task_user_title(member(rec, "content"));
      set_task_activity(e.detail, "收到新请求", time);
    } else if (kind == "function_call") {
      set_task_activity(e.detail, "调用工具", time, ci_get(rec, "name"));
    } else if (kind == "function_call_result") {
      set_task_activity(e.detail, "工具已返回", time);
    } else if (kind == "reasoning") {
      set_task_activity(e.detail, "正在思考", time);
    } else if (assistant_message) {
      set_task_activity(e.detail, completed ? "回复已生成" : "正在回复", time);
    }
  }

  if (time && !side) e.last = time;

  // Only a completed assistant message clears the marker; user messages and unknown types keep the
  // current one.
  if (kind == "function_call" || kind == "function_call_result" || kind == "reasoning") e.marker = Marker::started;
  else if (assistant_message) e.marker = completed ? Marker::none : Marker::started;

  // Reasoning and tool results never count tokens. A missing status is accepted, an unfinished one
  // is not, and a time is required because the count is filed under it.
  if (!(kind == "function_call" || assistant_message) || (status_v && !completed) || !time) return;
  const Json& provider_data = member(rec, "providerData");
  const Json* usage = nullptr;
  // The nearest usage object wins: the message's, the record's, then providerData's "usage" and
  // "rawUsage". A usage of another type, such as null, is passed over like a missing one.
  if (const Json& m = member(rec, "message"); m.is_object()) usage = ci_get(m, "usage");
  if (!usage || !usage->is_object()) usage = ci_get(rec, "usage");
  if ((!usage || !usage->is_object()) && provider_data.is_object()) {
    usage = ci_get(provider_data, "usage");
    if (!usage || !usage->is_object()) usage = ci_get(provider_data, "rawUsage");
  }
  if (!usage || !usage->is_object()) return;
  std::string identity;
  // An empty or non-text id falls through to the next kind, and the prefix stops equal ids of
  // different kinds from being taken for one.
  if (const std::string m = provider_data.is_object() ? ci_text(provider_data, "messageId") : ""; !m.empty())
    identity = "messageId:" + m;
  else if (const std::string t = provider_data.is_object() ? ci_text(provider_data, "traceId") : ""; !t.empty())
    identity = "traceId:" + t;
  else if (const std::string id = ci_text(rec, "id"); !id.empty())
    identity = "id:" + id;
  else
    identity = "line:" + std::to_string(e.lines);
  count_response(e, identity, workbuddy_usage_count(*usage), *time);
}

}  // namespace dv::monitor
