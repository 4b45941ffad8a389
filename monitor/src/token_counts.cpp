/*
 * Turns the usage found in transcripts into growth on an entry's totals, so that reading a
 * repeated or running count does not add it twice. Responses are tracked by identity, Codex by its
 * last running total, and the usage functions reduce one record to a single count.
 */
#include "token_counts.hpp"

#include <algorithm>

#include "core/local_time.hpp"
#include "transcript_values.hpp"

namespace dv::monitor {

// Counts of 100, 250 and 180 for one identity add 100, 150 and 0. Later growth goes to the daily
// figure only if the first sighting fell on the entry's day.
void count_response(TranscriptCacheEntry& e, const std::string& identity, std::int64_t count, TimeMs time) {
  auto [it, fresh] = e.records.try_emplace(identity);
  std::int64_t delta;
  if (fresh) {
    it->second.day = local_date_ms(time);
    delta = count;
  } else {
    delta = std::max<std::int64_t>(0, count - it->second.total);
  }
  it->second.total = std::max(count, it->second.total);
  e.total += delta;
  if (it->second.day == e.day) e.daily += delta;
}

void count_codex_tokens(TranscriptCacheEntry& e, const Json& info, std::optional<TimeMs> time) {
  if (!info.is_object()) return;
  const Json& usage = member(info, "total_token_usage");
  if (!usage.is_object() || !ci_get(usage, "total_tokens")) return;
  const std::int64_t total = transcript_number(usage, {"total_tokens"});
  const std::int64_t cached = transcript_number(usage, {"cached_input_tokens"});
  const bool copied = e.fork_copied_until && time && *time <= *e.fork_copied_until;
  std::int64_t delta = 0, cache_delta = 0;
  if (!copied) {
    // From 1000 to 1500 with cached going from 600 to 900, the growth is 500, of which 300 is
    // cached and 200 counts as new.
    if (total >= e.previous) {
      delta = total - e.previous;
      cache_delta = cached >= e.cached ? cached - e.cached : cached;
    } else {
      // The running total fell (a context-window fill resets it, or the counter started again):
      // the call's own usage is what was spent.
      const Json& last = member(info, "last_token_usage");
      if (last.is_object()) {
        delta = transcript_number(last, {"total_tokens"});
        cache_delta = transcript_number(last, {"cached_input_tokens"});
      }
    }
    // An event without a time cannot be dated, so it raises the overall total only.
    if (time && local_date_ms(*time) == e.day) {
      e.daily += delta;
      e.daily_new += std::max<std::int64_t>(0, delta - std::max<std::int64_t>(0, cache_delta));
    }
    e.total += delta;
  }
  // Also stored for copied events: the fork's first call of its own then adds only what exceeds
  // the inherited total.
  e.previous = total;
  e.cached = cached;
}

std::int64_t claude_usage_count(const Json& usage) {
  return transcript_number(usage, {"input_tokens", "inputTokens"}) + transcript_number(usage, {"output_tokens", "outputTokens"}) +
         transcript_number(usage, {"cache_creation_input_tokens", "cacheCreationInputTokens"}) +
         transcript_number(usage, {"cache_read_input_tokens", "cacheReadInputTokens"});
}

std::int64_t workbuddy_usage_count(const Json& u) {
  if (ci_get(u, "total_tokens") || ci_get(u, "totalTokens")) return transcript_number(u, {"total_tokens", "totalTokens"});
  std::int64_t n = transcript_number(u, {"input_tokens", "inputTokens", "prompt_tokens"}) +
                   transcript_number(u, {"output_tokens", "outputTokens", "completion_tokens"});
  // In the OpenAI form prompt_tokens already includes the cached ones, so adding them would count
  // them twice.
  if (!ci_get(u, "prompt_tokens"))
    n += transcript_number(u, {"cache_read_input_tokens", "cacheReadInputTokens"}) +
         transcript_number(u, {"cache_creation_input_tokens", "cacheCreationInputTokens"});
  return n;
}

}  // namespace dv::monitor
