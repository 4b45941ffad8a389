/*
 * Turns one record of a transcript into updates of a cache entry, in two steps.
 * read_workbuddy_record walks the members once and copies what matters into a WorkBuddyRecord;
 * apply_workbuddy then works from that record alone and updates the entry's title, project,
 * activity, last time, marker and token counts. Records have to be applied in transcript order,
 * because later ones overwrite the last time and the marker.
 */
#include "transcripts/task_detail.hpp"
#include "transcripts/token_counts.hpp"
#include "transcripts/transcript_interpreters.hpp"

namespace dv::monitor {
namespace {

// "message": only its usage is read.
void read_message(FieldReader& r, od::value& v, UsageNumbers& usage) {
  // Lives outside the callback so that its state lasts across all members of the object.
  Match m = Match::none;
  r.members(v, [&](std::string_view key, od::value& fv) {
    if (take(m, key, "usage"))
      read_usage(r, fv, usage);
    else
      r.skip(fv);
  });
}

// Writes straight into `out`; a member that is missing leaves its field as it was, which is why
// the caller clears these four fields first.
void read_provider_data(FieldReader& r, od::value& v, WorkBuddyRecord& out) {
  Match m_usage = Match::none, m_raw = Match::none, m_message = Match::none, m_trace = Match::none;
  r.members(v, [&](std::string_view key, od::value& fv) {
    if (take(m_usage, key, "usage"))
      read_usage(r, fv, out.provider_usage);
    else if (take(m_raw, key, "rawUsage"))
      read_usage(r, fv, out.provider_raw_usage);
    else if (take(m_message, key, "messageId"))
      out.provider_message_id = r.text(fv).value_or("");
    else if (take(m_trace, key, "traceId"))
      out.provider_trace_id = r.text(fv).value_or("");
    else
      r.skip(fv);
  });
}

}  // namespace

// Members the record lacks leave their fields in `out` untouched, so a reused `out` would carry
// values over from the record before.
LineKind read_workbuddy_record(od::document& doc, WorkBuddyRecord& out) {
  Match m_type = Match::none, m_role = Match::none, m_status = Match::none, m_time = Match::none, m_side = Match::none,
        m_meta = Match::none, m_api = Match::none, m_cwd = Match::none, m_content = Match::none, m_name = Match::none,
        m_message = Match::none, m_usage = Match::none, m_provider = Match::none, m_id = Match::none;
  const LineKind kind = read_record(doc, [&](FieldReader& r, std::string_view key, od::value& fv) {
    if (take(m_type, key, "type")) {
      out.type = Word{r.text(fv).value_or("")};
    } else if (take(m_role, key, "role")) {
      out.role = Word{r.text(fv).value_or("")};
    } else if (take(m_status, key, "status")) {
      // Set for a value of any type: a status that is null or a number is present but not
      // completed, and apply_workbuddy then counts no tokens for the record.
      out.status_present = true;
      out.status_completed = ci_equal(r.text(fv).value_or(""), "completed");
    } else if (take(m_time, key, "timestamp")) {
      out.time = r.time(fv);
    } else if (take(m_side, key, "isSidechain")) {
      out.sidechain = r.truthy(fv);
    } else if (take(m_meta, key, "isMeta")) {
      out.meta = r.truthy(fv);
    } else if (take(m_api, key, "isApiErrorMessage")) {
      out.api_error = r.truthy(fv);
    } else if (take(m_cwd, key, "cwd")) {
      out.cwd = r.text(fv);
    } else if (take(m_content, key, "content")) {
      out.content = read_content(r, fv);
    } else if (take(m_name, key, "name")) {
      out.tool_name = r.text(fv);
    } else if (take(m_message, key, "message")) {
      // Cleared first, so that a further "message" member accepted by take replaces the earlier
      // usage instead of mixing with it.
      out.message_usage = {};
      read_message(r, fv, out.message_usage);
    } else if (take(m_usage, key, "usage")) {
      read_usage(r, fv, out.usage);
    } else if (take(m_provider, key, "providerData")) {
      // The usages and ids of one providerData belong together, so all are dropped before another
      // one is read.
      out.provider_usage = out.provider_raw_usage = {};
      out.provider_message_id = out.provider_trace_id = {};
      read_provider_data(r, fv, out);
    } else if (take(m_id, key, "id")) {
      out.id = r.text(fv).value_or("");
    } else {
      r.skip(fv);
    }
  });
  // The first text is read by a user message alone (its title).
  return whole_if(kind, out.type == "message" && out.role == "user" && out.content.first_text_emptied);
}

void apply_workbuddy(TranscriptCacheEntry& e, const WorkBuddyRecord& rec) {
  const Word kind = rec.type;
  const auto time = rec.time;
  const bool side = rec.sidechain;
  // Sidechain, meta and API error records leave project, title and activity alone, but they still
  // reach the marker and the token count below.
  const bool plain = !side && !rec.meta && !rec.api_error;
  const bool assistant_message = kind == "message" && rec.role == "assistant";

  if (plain) {
    if (rec.cwd) note_project(e, *rec.cwd);
    if (kind == "message" && rec.role == "user") {
      // The first user message that yields a non-empty title keeps it; later ones only change the
      // activity.
      if (e.detail.title.empty()) e.detail.title = task_user_title(rec.content.first_text);
      note_activity(e, "收到新请求", time);
    } else if (kind == "function_call") {
      note_activity(e, "调用工具", time, rec.tool_name);
    } else if (kind == "function_call_result") {
      note_activity(e, "工具已返回", time);
    } else if (kind == "reasoning") {
      note_activity(e, "正在思考", time);
    } else if (assistant_message) {
      note_activity(e, rec.status_completed ? "回复已生成" : "正在回复", time);
    }
  }

  // A meta or API error record still moves the last time; a sidechain record does not.
  if (time && !side) e.last = time;

  // Work counts as started until an assistant message with status "completed" clears the marker. A
  // user message leaves the marker as it is.
  if (kind == "function_call" || kind == "function_call_result" || kind == "reasoning")
    e.marker = Marker::started;
  else if (assistant_message)
    e.marker = rec.status_completed ? Marker::none : Marker::started;

  // A missing status does not prevent counting, but one other than "completed" does. So a
  // function_call with a time and no status goes on, while the same record with status "running"
  // stops here.
  if (!(kind == "function_call" || assistant_message) || (rec.status_present && !rec.status_completed) || !time) return;
  // The first source that held a usage object wins, even if its numbers are all zero; the sources
  // are never added together.
  const UsageNumbers* usage = &rec.message_usage;
  if (!usage->object) usage = &rec.usage;
  if (!usage->object) usage = &rec.provider_usage;
  if (!usage->object) usage = &rec.provider_raw_usage;
  if (!usage->object) return;
  // The prefix keeps ids of different kinds apart: "messageId:7" and "id:7" are two identities.
  // The line number is the last resort, so e.lines must already stand for this record.
  std::string identity;
  if (!rec.provider_message_id.empty())
    identity.assign("messageId:").append(rec.provider_message_id);
  else if (!rec.provider_trace_id.empty())
    identity.assign("traceId:").append(rec.provider_trace_id);
  else if (!rec.id.empty())
    identity.assign("id:").append(rec.id);
  else
    identity = "line:" + std::to_string(e.lines);
  count_response(e, identity, workbuddy_usage_count(*usage), *time);
}

}  // namespace dv::monitor
