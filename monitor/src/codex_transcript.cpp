/*
 * Folds Codex rollout records one by one into a TranscriptCacheEntry, and tells from a rollout's
 * first line whether the desktop app started the session. The description draws on session and
 * turn records, events and response items, while the marker, the last time and the token counts
 * move on events alone. The end of a turn is checked against the turn id kept from the latest
 * start, so records have to come in file order.
 */
#include "transcript_interpreters.hpp"

#include "byte_source.hpp"
#include "core/text_file.hpp"
#include "task_detail.hpp"
#include "token_counts.hpp"
#include "transcript_reader.hpp"
#include "transcript_values.hpp"

namespace dv::monitor {

void apply_codex(TranscriptCacheEntry& e, const Json& rec) {
  const std::string kind = ci_text(rec, "type");
  const Json& payload = member(rec, "payload");
  const bool obj = payload.is_object();
  const std::string ptype = obj ? ascii_lower(ci_text(payload, "type")) : std::string();
  const auto time = record_time(rec);
  const bool event = ci_equal(kind, "event_msg");

  // Only the first session_meta decides whether this is a fork; later ones can still change the
  // project below.
  if (ci_equal(kind, "session_meta") && obj && !e.meta_seen) {
    e.meta_seen = true;
    // A fork or spawned child starts with a copy of its parent's history, token counts included.
    const Json* forked = ci_get(payload, "forked_from_id");
    const Json* source = ci_get(payload, "source");
    const bool spawned = source && source->is_object() && ci_get(*source, "subagent");
    if ((forked && forked->is_string() && !forked->get_ref<const std::string&>().empty()) || spawned) {
      // The copied history is taken to end at the session's own timestamp, or at the record's time
      // when that one cannot be read.
      auto created = transcript_time(ci_get(payload, "timestamp"));
      e.fork_copied_until = created ? created : time;
    }
  }

  const bool completion = ptype == "task_complete" || ptype == "turn_complete";
  if (event && (completion || ptype == "turn_aborted")) {
    const std::string turn = ci_text(payload, "turn_id");
    // With e.turn at "b", an end for "a" leaves the whole entry untouched, its last time included.
    // If either id is empty the end is accepted.
    if (!turn.empty() && !e.turn.empty() && turn != e.turn) return;  // a late end of an earlier turn
  }

  // Description.
  if ((ci_equal(kind, "session_meta") || ci_equal(kind, "turn_context")) && obj) {
    if (const Json* cwd = ci_get(payload, "cwd"); cwd && cwd->is_string())
      e.detail.project = task_project(cwd->get_ref<const std::string&>());
  } else if (event) {
    if (ptype == "user_message") {
      if (e.detail.title.empty()) e.detail.title = task_user_title(member(payload, "message"));
      set_task_activity(e.detail, "收到新请求", time);
    } else if (ptype == "task_started" || ptype == "turn_started") {
      set_task_activity(e.detail, "开始处理任务", time);
    } else if (ptype == "agent_message") {
      set_task_activity(e.detail, "正在回复", time);
    } else if (completion) {
      set_task_activity(e.detail, truthy(ci_get(payload, "error")) ? "任务中断" : "任务完成", time);
    } else if (ptype == "turn_aborted") {
      set_task_activity(e.detail, "任务中断", time);
    }
  } else if (ci_equal(kind, "response_item")) {
    if (ptype == "function_call" || ptype == "custom_tool_call")
      set_task_activity(e.detail, "调用工具", time, ci_get(payload, "name"));
    else if (ptype == "function_call_output" || ptype == "custom_tool_call_output")
      set_task_activity(e.detail, "工具已返回", time);
  }

  // Response items stop here: a tool call changes the activity shown but neither the marker nor
  // e.last.
  if (!event) return;
  if (ptype == "task_started" || ptype == "turn_started") {
    // A start without a turn_id empties e.turn, so the next end is accepted whatever id it
    // carries.
    e.turn = ci_text(payload, "turn_id");
    e.marker = Marker::started;
  } else if (completion) {
    e.marker = truthy(ci_get(payload, "error")) ? Marker::aborted : Marker::completed;
  } else if (ptype == "turn_aborted") {
    e.marker = Marker::aborted;
  }
  if (time) e.last = time;

  if (ptype == "token_count") count_codex_tokens(e, member(payload, "info"), time);
}

bool is_codex_desktop_session(const std::filesystem::path& rollout) {
  const auto src = open_byte_source(rollout, 0);
  if (!src) return false;
  // The first line is the session's meta; it can be long (it holds the base instructions).
  std::string line;
  char buf[65536];
  bool done = false;
  // The size is tested before each read, so the line can pass 8 MiB by less than one 64 KiB chunk.
  while (!done && line.size() < (8u << 20)) {
    const size_t n = src->read(buf, sizeof buf);
    if (n == 0) break;
    std::string_view chunk(buf, n);
    const size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) chunk = chunk.substr(0, lf), done = true;
    line.append(chunk);
  }
  std::string_view v = line;
  if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
  // With exceptions off, an empty or broken line gives a discarded value, which the is_object test
  // turns into false.
  const Json rec = Json::parse(v, nullptr, false);
  if (!rec.is_object() || !type_is(rec, "session_meta")) return false;
  const Json& payload = member(rec, "payload");
  return payload.is_object() && ci_text(payload, "originator") == "Codex Desktop";
}

}  // namespace dv::monitor
