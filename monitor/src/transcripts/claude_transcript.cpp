/*
 * Reads one conversation record into a ClaudeRecord and applies it to the file's cache entry.
 * read_claude_record fills the record in one pass over the line's members, with read_message
 * taking the nested message; apply_claude then updates description, last activity and marker, and
 * ends by handing the record to count_claude_tokens. Records have to be applied in file order,
 * because the marker, the interrupt and API error flags and the message ids carry over from one
 * record to the next.
 */
#include "transcripts/task_detail.hpp"
#include "transcripts/token_counts.hpp"
#include "transcripts/transcript_interpreters.hpp"

namespace dv::monitor {
namespace {

// The id is kept in two forms: id_raw as written in the JSON, quotes included, goes into the
// counting identity, while id_text is what the digest for spotting replays is made from.
void read_message(FieldReader& r, od::value& v, ClaudeMessage& out) {
  Match m_content = Match::none, m_stop = Match::none, m_usage = Match::none, m_id = Match::none;
  out.object = r.members(v, [&](std::string_view key, od::value& fv) {
    if (take(m_content, key, "content")) {
      out.content = read_content(r, fv);
    } else if (take(m_stop, key, "stop_reason")) {
      out.stop_reason = r.text(fv).value_or("");
    } else if (take(m_usage, key, "usage")) {
      read_usage(r, fv, out.usage);
    } else if (take(m_id, key, "id")) {
      od::json_type id_type;
      if (r.fail(fv.type().get(id_type))) return;
      // An explicit null counts as no id, so the tokens are then counted under the record's uuid
      // or line number.
      out.id_present = id_type != od::json_type::null;
      if (id_type == od::json_type::string) {
        out.id_raw = r.raw(fv);
        // The raw text is read again as a value: its unescaped form is the id's text.
        out.id_text = out.id_raw.size() >= 2 ? out.id_raw.substr(1, out.id_raw.size() - 2) : out.id_raw;
      } else {
        out.id_raw = out.id_text = r.raw(fv);
      }
    } else {
      r.skip(fv);
    }
  });
}

}  // namespace

LineKind read_claude_record(od::document& doc, ClaudeRecord& out) {
  Match m_type = Match::none, m_sub = Match::none, m_time = Match::none, m_side = Match::none, m_meta = Match::none,
        m_api = Match::none, m_cwd = Match::none, m_message = Match::none, m_request = Match::none,
        m_uuid = Match::none, m_title = Match::none, m_summary = Match::none;
  // The members may come in any order, so nothing is judged here; each is only stored. The earlier
  // state of m_message is copied before take changes it, because replaced needs to know how a
  // previous "message" had matched.
  const LineKind kind = read_record(doc, [&](FieldReader& r, std::string_view key, od::value& fv) {
    if (take(m_type, key, "type"))
      out.type = Word{r.text(fv).value_or("")};
    else if (take(m_sub, key, "subtype"))
      out.subtype = Word{r.text(fv).value_or("")};
    else if (take(m_time, key, "timestamp"))
      out.time = r.time(fv);
    else if (take(m_side, key, "isSidechain"))
      out.sidechain = r.truthy(fv);
    else if (take(m_meta, key, "isMeta"))
      out.meta = r.truthy(fv);
    else if (take(m_api, key, "isApiErrorMessage"))
      out.api_error = r.truthy(fv);
    else if (take(m_cwd, key, "cwd"))
      out.cwd = r.text(fv);
    else if (const Match before = m_message; take(m_message, key, "message"))
      read_message(r, fv, replaced(out.message, before));
    else if (take(m_request, key, "requestId"))
      out.request_id_raw = r.raw(fv);
    else if (take(m_uuid, key, "uuid"))
      out.uuid = r.text(fv).value_or("");
    else if (take(m_title, key, "customTitle"))
      out.custom_title_present = true, out.custom_title = r.text(fv);
    else if (take(m_summary, key, "summary"))
      out.summary = r.text(fv);
    else
      r.skip(fv);
  });
  // The first text is read by a user record alone (its title, an interrupt).
  return whole_if(kind, out.type == "user" && out.message.content.first_text_emptied);
}

// With counted_elsewhere null the file is a session's own: its message ids are remembered. With a
// set given, responses whose id is in it are skipped and no ids are added. Sidechain records are
// counted as well; records without a time, a usage object or a message object are not, nor are API
// errors.
void count_claude_tokens(TranscriptCacheEntry& e, const ClaudeRecord& rec, const IdentitySet* counted_elsewhere) {
  const ClaudeMessage& m = rec.message;
  if (rec.type != "assistant" || rec.api_error || !m.object || !m.usage.object || !rec.time) return;
  // Made in one buffer kept from record to record.
  thread_local std::string identity;
  if (m.id_present) {
    const IdentityDigest id = IdentityDigest::of(m.id_text);
    if (counted_elsewhere && counted_elsewhere->contains(id)) return;  // a replay of the session's response
    if (!counted_elsewhere) e.message_ids.insert(id);
    // Both parts are raw JSON, so the identity looks like ["req_1","msg_1"]. Records that repeat
    // the same request and message id get the same identity and are recognised as one response.
    identity.assign("[").append(rec.request_id_raw).append(",").append(m.id_raw).append("]");
  } else if (!rec.uuid.empty()) {
    identity.assign(rec.uuid);
  } else {
    // The last resort is the entry's line count, which keeps responses without any id apart from
    // each other.
    identity.assign("line:").append(std::to_string(e.lines));
  }
  count_response(e, identity, claude_usage_count(m.usage), *rec.time);
}

void apply_claude(TranscriptCacheEntry& e, const ClaudeRecord& rec) {
  const Word kind = rec.type;
  const auto time = rec.time;
  const bool side = rec.sidechain;
  // Sidechain, meta and API error records leave the description and the marker alone. They are not
  // ignored altogether: the steps below that test only side, and the token count, still see them.
  const bool plain = !side && !rec.meta && !rec.api_error;
  const ContentSummary& content = rec.message.content;
  // Any other stop reason, such as "tool_use", or none at all means that the turn goes on.
  const bool turn_end =
      ci_equal(rec.message.stop_reason, "end_turn") || ci_equal(rec.message.stop_reason, "stop_sequence");
  const bool interrupt = content.first_text && content.first_text->starts_with("[Request interrupted");

  if (plain) {
    if (rec.cwd) note_project(e, *rec.cwd);
    if (kind == "custom-title") {
      // A custom title replaces whatever title is there, while a summary or a user text only fills
      // an empty one.
      if (rec.custom_title_present) e.detail.title = task_text(rec.custom_title.value_or(""));
    } else if (kind == "summary") {
      if (e.detail.title.empty()) e.detail.title = task_text(rec.summary.value_or(""));
    } else if (kind == "user") {
      if (e.detail.title.empty()) e.detail.title = task_user_title(content.first_text);
      note_activity(e, interrupt ? "任务中断" : content.only_tool_results ? "工具已返回" : "收到新请求", time);
    } else if (kind == "assistant") {
      if (turn_end)
        note_activity(e, "任务完成", time);
      else if (content.is_list && content.last_tool_named)
        note_activity(e, "调用工具", time, content.last_tool_name);
      else
        note_activity(e, "正在回复", time);
    }
  }

  // Meta and API error records count as activity too; only sidechain records do not.
  if (time && !side) e.last = time;

  // Tested outside plain, since an API error record is never plain. The flag holds until the next
  // assistant record outside a sidechain.
  if (kind == "assistant" && !side) e.api_error = rec.api_error;
  if (plain) {
    if (kind == "user") {
      // Claude Code writes the interrupt as a one-element list, older versions as a plain text.
      if (interrupt) {
        e.marker = Marker::aborted;
        // Stays set through tool results and assistant records until a user turn with real content
        // clears it, so that a later turn_duration line does not turn the interrupt into a
        // completion.
        e.interrupted = true;
      } else if (content.present && content.non_empty && !content.only_tool_results) {
        e.marker = Marker::started;
        e.interrupted = false;
      }
    } else if (kind == "assistant") {
      // An assistant record without an end reason sets the marker back to started, even after a
      // completion. For example, a user turn gives started, an API error reply leaves it so but
      // sets api_error, and the turn_duration line then gives aborted; after a normal reply the
      // same line gives completed.
      e.marker = turn_end ? Marker::completed : Marker::started;
    } else if (kind == "system") {
      // Many versions write no stop reason at all; the turn's duration line then marks its end.
      if (rec.subtype == "turn_duration" && e.marker != Marker::completed)
        e.marker = e.interrupted || e.api_error ? Marker::aborted : Marker::completed;
      else if (rec.subtype == "stop_hook_summary" && e.marker != Marker::completed)
        e.marker = Marker::aborted;
    }
  }

  count_claude_tokens(e, rec, nullptr);
}

}  // namespace dv::monitor
