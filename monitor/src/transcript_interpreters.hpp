#pragma once
// One interpreter per agent: each turns one parsed record of its agent's transcripts into the
// entry's markers, times and task description, and hands usage to the token rules.
#include <unordered_set>

#include "core/json.hpp"
#include "transcript_state.hpp"

namespace dv::monitor {

void apply_codex(TranscriptCacheEntry& e, const Json& record);
void apply_claude(TranscriptCacheEntry& e, const Json& record);
void apply_workbuddy(TranscriptCacheEntry& e, const Json& record);

// The tokens of one Claude Code record alone. `counted_elsewhere`: the message ids of the session
// file when reading one of its subagent transcripts (replays of them are not counted again); null
// for the session file itself, whose ids are then collected.
void count_claude_tokens(TranscriptCacheEntry& e, const Json& record, const std::optional<TimeMs>& time,
                         const std::unordered_set<std::string>* counted_elsewhere);

}  // namespace dv::monitor
