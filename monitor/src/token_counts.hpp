#pragma once
// Where tokens are counted: each agent's rule for turning the usage its transcripts record into
// tokens spent, counted once per response and dated to the local day they were first seen.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "transcript_state.hpp"

namespace dv::monitor {

// One response's usage counted by its growth: a response seen again with a larger count adds
// only the difference; the first sighting fixes its day (Claude Code, WorkBuddy).
void count_response(TranscriptCacheEntry& e, const std::string& identity, std::int64_t count, TimeMs time);

// Codex "token_count" events carry running totals: the growth of the total is what the call spent,
// except in a fork's copied history (counted by the parent) and after the total fell.
void count_codex_tokens(TranscriptCacheEntry& e, const Json& info, std::optional<TimeMs> time);

// A Claude Code response's usage: input, output and both cache counts.
std::int64_t claude_usage_count(const Json& usage);
// A WorkBuddy response's usage: its total, else input and output (and the cache counts when the
// usage is not in the OpenAI form).
std::int64_t workbuddy_usage_count(const Json& usage);

}  // namespace dv::monitor
