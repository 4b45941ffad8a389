#pragma once
// One interpreter per agent: each reads, from one parsed line of its agent's transcripts, only the
// fields its rules use, then applies that record to the entry's markers, times and task
// description and hands its usage to the token rules (token_counts.hpp).
#include <optional>
#include <string_view>

#include "transcripts/record_fields.hpp"
#include "transcripts/transcript_state.hpp"

namespace dv::monitor {

// What a line held: a record (an object), another JSON value (skipped), or no JSON at all; or
// (read_whole) that a value the line was parsed without was needed, nothing of it applied yet.
// The records' texts are views into the line and its parser: they live while the line is read.
enum class LineKind { record, other, unparsable, read_whole };

// A "token_count" payload's "info".
struct CodexInfo {
  bool object = false;
  UsageNumbers total, last;  // "total_token_usage", "last_token_usage"
};

struct CodexPayload {
  bool object = false;
  Word type;
  std::string_view turn_id;
  std::optional<std::string_view> cwd;
  ContentSummary message;
  std::optional<std::string_view> tool_name;
  bool error = false;
  bool forked = false;   // a fork: "forked_from_id" is a non-empty text
  bool spawned = false;  // a spawned child: "source" names a "subagent"
  std::optional<TimeMs> created;
  std::optional<std::string_view> originator;
  CodexInfo info;
};

struct CodexRecord {
  std::string_view type;  // as written; compared without regard to letter case
  std::optional<TimeMs> time;
  CodexPayload payload;
};

struct ClaudeMessage {
  bool object = false;
  ContentSummary content;
  std::string_view stop_reason;
  UsageNumbers usage;
  bool id_present = false;   // the message's "id", not null
  std::string_view id_text;  // its text, or its JSON text when it is not a text
  std::string_view id_raw;   // its JSON text
};

struct ClaudeRecord {
  Word type, subtype;
  std::optional<TimeMs> time;
  bool sidechain = false, meta = false, api_error = false;
  std::optional<std::string_view> cwd;
  ClaudeMessage message;
  std::string_view request_id_raw = "null";
  std::string_view uuid;
  bool custom_title_present = false;
  std::optional<std::string_view> custom_title, summary;
};

struct WorkBuddyRecord {
  Word type, role;
  bool status_present = false, status_completed = false;
  std::optional<TimeMs> time;
  bool sidechain = false, meta = false, api_error = false;
  std::optional<std::string_view> cwd;
  ContentSummary content;
  std::optional<std::string_view> tool_name;
  UsageNumbers message_usage, usage, provider_usage, provider_raw_usage;
  std::string_view provider_message_id, provider_trace_id, id;
};

LineKind read_codex_record(od::document& doc, CodexRecord& out);
LineKind read_claude_record(od::document& doc, ClaudeRecord& out);
LineKind read_workbuddy_record(od::document& doc, WorkBuddyRecord& out);

// A record whose rules read a text the line was parsed without is read again, whole.
inline LineKind whole_if(LineKind kind, bool reads_emptied_text) {
  return kind == LineKind::record && reads_emptied_text ? LineKind::read_whole : kind;
}

// The interpreter of each provider: reads a line's record and, when it is one, applies it.
LineKind apply_for(Provider p, TranscriptCacheEntry& e, od::document& doc);

// set_task_activity for an entry: the time is kept, its text made only when the entry is observed.
void note_activity(TranscriptCacheEntry& e, std::string_view label, std::optional<TimeMs> time,
                   std::optional<std::string_view> tool = std::nullopt);

// project := the working folder's name; most records repeat the same folder, cleaned once.
void note_project(TranscriptCacheEntry& e, std::string_view cwd);

void apply_codex(TranscriptCacheEntry& e, const CodexRecord& record);
void apply_claude(TranscriptCacheEntry& e, const ClaudeRecord& record);
void apply_workbuddy(TranscriptCacheEntry& e, const WorkBuddyRecord& record);

// The tokens of one Claude Code record alone. `counted_elsewhere`: the message ids of the session
// file when reading one of its subagent transcripts (replays of them are not counted again); null
// for the session file itself, whose ids are then collected.
void count_claude_tokens(TranscriptCacheEntry& e, const ClaudeRecord& record, const IdentitySet* counted_elsewhere);

// The start of a document's reading shared by the interpreters: the top level must be an object.
LineKind top_object(od::document& doc, od::object& out);
// Reads a record line: each member of its top object goes to `each(reader, key, value)`; the line
// is unparsable when a member cannot be read or anything follows the object.
template <class Each>
LineKind read_record(od::document& doc, Each&& each) {
  od::object o;
  if (const LineKind k = top_object(doc, o); k != LineKind::record) return k;
  FieldReader r;
  r.each_member(o, [&](std::string_view key, od::value& fv) { each(r, key, fv); });
  if (r.read_emptied) return LineKind::read_whole;
  return r.ok && at_document_end(doc) ? LineKind::record : LineKind::unparsable;
}

}  // namespace dv::monitor
