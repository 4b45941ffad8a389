#pragma once
// Where tokens are counted: each agent's rule for turning the usage its transcripts record into
// tokens spent, counted once per response and dated to the local day they were first seen.
#include <cstdint>
#include <optional>
#include <string>

#include "transcripts/record_fields.hpp"
#include "transcripts/transcript_state.hpp"

namespace dv::monitor {

// a + b, held at the 64-bit limits instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// One response's usage counted by its growth: a response seen again with a larger count adds
// only the difference; the first sighting fixes its day (Claude Code, WorkBuddy).
void count_response(TranscriptCacheEntry& e, std::string_view identity, std::int64_t count, TimeMs time);

// Codex "token_count" events carry running totals: the growth of the total is what the call spent,
// except in a fork's copied history (counted by the parent) and after the total fell.
// `total` and `last` are the event's "total_token_usage" and "last_token_usage".
void count_codex_tokens(TranscriptCacheEntry& e, const UsageNumbers& total, const UsageNumbers& last,
                        std::optional<TimeMs> time);

// A Claude Code response's usage: input, output and both cache counts.
std::int64_t claude_usage_count(const UsageNumbers& usage);
// A WorkBuddy response's usage: its total, else input and output (and the cache counts when the
// usage is not in the OpenAI form).
std::int64_t workbuddy_usage_count(const UsageNumbers& usage);

}  // namespace dv::monitor
