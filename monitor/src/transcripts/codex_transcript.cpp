/*
 * Reads one rollout record into a CodexRecord and applies it to the file's cache entry; it also
 * tells whether a rollout belongs to the desktop app. read_codex_record goes through the line
 * once, handing the payload to read_payload and its nested readers, and apply_codex then updates
 * description, marker, last activity and token counts. Records have to be applied in file order,
 * since the fork limit, the current turn id and the marker left by earlier records decide how
 * later ones are taken.
 */
#include "transcripts/byte_source.hpp"
#include "transcripts/task_detail.hpp"
#include "transcripts/token_counts.hpp"
#include "transcripts/transcript_interpreters.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {
namespace {

// payload "source": whether it names a spawning parent ("subagent").
bool names_subagent(FieldReader& r, od::value& v) {
  // Becomes true only for a member of that name, so a source without members names no parent. The
  // remaining members are still skipped one by one after a match.
  bool found = false;
  r.members(v, [&](std::string_view key, od::value& fv) {
    found = found || ci_equal(key, "subagent");
    r.skip(fv);
  });
  return found;
}

void read_info(FieldReader& r, od::value& v, CodexInfo& out) {
  Match total = Match::none, last = Match::none;
  // The two usages are kept apart because the counting takes both: total_token_usage as the total
  // and last_token_usage as the last one.
  out.object = r.members(v, [&](std::string_view key, od::value& fv) {
    if (take(total, key, "total_token_usage"))
      read_usage(r, fv, out.total);
    else if (take(last, key, "last_token_usage"))
      read_usage(r, fv, out.last);
    else
      r.skip(fv);
  });
}

void read_payload(FieldReader& r, od::value& v, CodexPayload& out) {
  Match m_type = Match::none, m_turn = Match::none, m_cwd = Match::none, m_message = Match::none, m_name = Match::none,
        m_error = Match::none, m_forked = Match::none, m_source = Match::none, m_time = Match::none,
        m_origin = Match::none, m_info = Match::none;
  // Each type of record fills only some of these fields, so apply_codex has to check the type
  // before it relies on one. A "forked_from_id" that is empty or not a text does not make the
  // session a fork.
  out.object = r.members(v, [&](std::string_view key, od::value& fv) {
    if (take(m_type, key, "type"))
      out.type = Word{r.text(fv).value_or("")};
    else if (take(m_turn, key, "turn_id"))
      out.turn_id = r.text(fv).value_or("");
    else if (take(m_cwd, key, "cwd"))
      out.cwd = r.text(fv);
    else if (take(m_message, key, "message"))
      out.message = read_content(r, fv);
    else if (take(m_name, key, "name"))
      out.tool_name = r.text(fv);
    else if (take(m_error, key, "error"))
      out.error = r.truthy(fv);
    else if (take(m_forked, key, "forked_from_id"))
      out.forked = !r.text(fv).value_or("").empty();
    else if (take(m_source, key, "source"))
      out.spawned = names_subagent(r, fv);
    else if (take(m_time, key, "timestamp"))
      out.created = r.time(fv);
    else if (take(m_origin, key, "originator"))
      out.originator = r.text(fv);
    else if (const Match before = m_info; take(m_info, key, "info"))
      read_info(r, fv, replaced(out.info, before));
    else
      r.skip(fv);
  });
}

}  // namespace

// Sorts a line by its outermost value before any member is read. `out` is set only when the result
// is LineKind::record, so callers must not touch it otherwise.
LineKind top_object(od::document& doc, od::object& out) {
  od::json_type type;
  if (doc.type().get(type)) return LineKind::unparsable;
  if (type != od::json_type::object) {
    // Another JSON value is no record; it still has to be JSON.
    std::string_view raw;
    return doc.raw_json().get(raw) ? LineKind::unparsable : LineKind::other;
  }
  return doc.get_object().get(out) ? LineKind::unparsable : LineKind::record;
}

LineKind read_codex_record(od::document& doc, CodexRecord& out) {
  Match m_type = Match::none, m_time = Match::none, m_payload = Match::none;
  // "type" may come after "payload", so the payload is read without knowing the record's type. The
  // state of m_payload is copied before take changes it, so that replaced can tell how an earlier
  // "payload" had matched.
  const LineKind kind = read_record(doc, [&](FieldReader& r, std::string_view key, od::value& fv) {
    if (take(m_type, key, "type"))
      out.type = r.text(fv).value_or("");
    else if (take(m_time, key, "timestamp"))
      out.time = r.time(fv);
    else if (const Match before = m_payload; take(m_payload, key, "payload"))
      read_payload(r, fv, replaced(out.payload, before));
    else
      r.skip(fv);
  });
  // The message's text is read by a user message alone (its title).
  return whole_if(kind, ci_equal(out.type, "event_msg") && out.payload.type == "user_message" &&
                            out.payload.message.first_text_emptied);
}

// Works in two parts: the first sets the project, title and activity text from several record
// types, the second changes turn, marker, last activity and tokens from "event_msg" records alone.
void apply_codex(TranscriptCacheEntry& e, const CodexRecord& rec) {
  const std::string_view kind = rec.type;
  const CodexPayload& p = rec.payload;
  const bool obj = p.object;
  const Word ptype = p.type;
  const auto time = rec.time;
  const bool event = ci_equal(kind, "event_msg");

  // Only the first session_meta may set the limit: the copied history can hold the parent's own,
  // which would otherwise replace it.
  if (ci_equal(kind, "session_meta") && obj && !e.meta_seen) {
    e.meta_seen = true;
    // A fork or spawned child starts with a copy of its parent's history, token counts included.
    if (p.forked || p.spawned) e.fork_copied_until = p.created ? p.created : time;
  }

  const bool completion = ptype == "task_complete" || ptype == "turn_complete";
  if (event && (completion || ptype == "turn_aborted")) {
    // Returns before anything is changed, the last activity included. With turn "b" running, an
    // end for "a" is dropped, while an end for "b" counts. If either id is empty they cannot be
    // compared, and the end is accepted.
    if (!p.turn_id.empty() && !e.turn.empty() && p.turn_id != e.turn) return;  // a late end of an earlier turn
  }

  // Description.
  if ((ci_equal(kind, "session_meta") || ci_equal(kind, "turn_context")) && obj) {
    if (p.cwd) note_project(e, *p.cwd);
  } else if (event) {
    if (ptype == "user_message") {
      // Only the first usable user message names the task; later ones change just the activity.
      if (e.detail.title.empty()) e.detail.title = task_user_title(p.message.first_text);
      note_activity(e, "收到新请求", time);
    } else if (ptype == "task_started" || ptype == "turn_started") {
      note_activity(e, "开始处理任务", time);
    } else if (ptype == "agent_message") {
      note_activity(e, "正在回复", time);
    } else if (completion) {
      note_activity(e, p.error ? "任务中断" : "任务完成", time);
    } else if (ptype == "turn_aborted") {
      note_activity(e, "任务中断", time);
    }
  } else if (ci_equal(kind, "response_item")) {
    // These records show tool use in the activity text but do not move the marker or the last
    // activity time, as the function returns for them below.
    if (ptype == "function_call" || ptype == "custom_tool_call")
      note_activity(e, "调用工具", time, p.tool_name);
    else if (ptype == "function_call_output" || ptype == "custom_tool_call_output")
      note_activity(e, "工具已返回", time);
  }

  if (!event) return;
  if (ptype == "task_started" || ptype == "turn_started") {
    // A start without a turn id empties e.turn, so the next end is accepted whatever id it
    // carries.
    e.turn = p.turn_id;
    e.marker = Marker::started;
  } else if (completion) {
    // A turn that completes with an error set is recorded as aborted, in line with the activity
    // text chosen above.
    e.marker = p.error ? Marker::aborted : Marker::completed;
  } else if (ptype == "turn_aborted") {
    e.marker = Marker::aborted;
  }
  // Any event that gets this far counts as activity, token counts included. One without a time
  // keeps the previous value.
  if (time) e.last = time;

  // Comes after the marker and activity updates and needs the info object; a token_count without
  // one still counts as activity but adds no tokens.
  if (ptype == "token_count" && p.info.object) count_codex_tokens(e, p.info.total, p.info.last, time);
}

// Goes through open_byte_source, so a compressed rollout is checked like a plain one. A file that
// cannot be opened or whose first line is not such a record gives false.
bool is_codex_desktop_session(const std::filesystem::path& rollout) {
  const auto src = open_byte_source(rollout, 0);
  if (!src) return false;
  // The first line is the session's meta; it can be long (it holds the base instructions).
  std::string line;
  char buf[65536];
  bool done = false;
  // Stops asking for more once 8 MiB are held, so a file without line breaks is not loaded whole.
  // The last chunk may carry the line past that by less than 64 KiB.
  while (!done && line.size() < (8u << 20)) {
    const size_t n = src->read(buf, sizeof buf);
    // A first line that ends with the file instead of a line break is still parsed below.
    if (n == 0) break;
    std::string_view chunk(buf, n);
    const size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) chunk = chunk.substr(0, lf), done = true;
    line.append(chunk);
  }
  // A UTF-8 byte order mark is not part of the JSON text, so its three bytes are removed before
  // parsing.
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  LineParser parser;
  bool desktop = false;
  parser.parse(line, [&](od::document& doc) {
    CodexRecord rec;
    const LineKind k = read_codex_record(doc, rec);
    // Settled inside the callback because rec exists only there. If the callback is not reached,
    // desktop stays false.
    desktop = k == LineKind::record && ci_equal(rec.type, "session_meta") && rec.payload.object &&
              rec.payload.originator == "Codex Desktop";
    return k;
  });
  return desktop;
}

}  // namespace dv::monitor
