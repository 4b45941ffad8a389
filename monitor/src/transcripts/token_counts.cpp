/*
 * Turns usage records into token counts on a transcript's cache entry. The usage functions reduce
 * one response to a single number, which count_response adds by growth per identity;
 * count_codex_tokens instead takes differences between running totals held in the entry. Both add
 * to the entry's total and, for its local day, to its daily count, so records must be applied in
 * transcript order.
 */
#include "transcripts/token_counts.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/local_time.hpp"

namespace dv::monitor {

namespace {

// A multiply-rotate hash eight bytes at a time, finished with MurmurHash3's mix.
std::uint64_t word_hash(std::string_view text) {
  constexpr std::uint64_t k1 = 0x87c37b91114253d5ULL, k2 = 0x4cf5ad432745937fULL;
  // The length seeds the hash, so texts that differ only in trailing zero bytes stay apart
  // although the tail is zero-padded.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
  const auto mix = [&](std::uint64_t w) { h = std::rotl(h ^ std::rotl(w * k1, 31) * k2, 27) * 5 + 0x52dce729; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    mix(w);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  mix(tail);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

}  // namespace

IdentityDigest IdentityDigest::of(std::string_view text) {
  // std::hash (MurmurHash2 in libstdc++) and a multiply-rotate hash: different constructions, so a
  // text pair that collides in one is no more likely to collide in the other.
  return {std::hash<std::string_view>{}(text), word_hash(text)};
}

LocalDay LocalDay::of(WallTime now) {
  LocalDay d;
  d.date = local_date(now);
  d.start = local_midnight(to_ms(now));
  // A local day lasts 23 to 25 hours: 26 hours on is inside the next one.
  d.end = local_midnight(d.start + 26 * 3600'000LL);
  return d;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  // Overflow needs two operands of the same sign, so the sign of b tells which limit was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

void count_response(TranscriptCacheEntry& e, std::string_view identity, std::int64_t count, TimeMs time) {
  auto [it, fresh] = e.records.try_emplace(IdentityDigest::of(identity));
  std::int64_t delta;
  if (fresh) {
    it->second.on_entry_day = e.day.holds(time);
    delta = count;
  } else {
    // Counts of 100, 250 and 200 for one identity add 100, 150 and 0.
    delta = std::max<std::int64_t>(0, count - it->second.total);
  }
  // Keeping the largest count stops a smaller repeat from lowering the base and having the same
  // tokens added again later.
  it->second.total = std::max(count, it->second.total);
  e.total = saturating_add(e.total, delta);
  // Later growth follows the day of the first sighting, whatever its own time.
  if (it->second.on_entry_day) e.daily = saturating_add(e.daily, delta);
}

void count_codex_tokens(TranscriptCacheEntry& e, const UsageNumbers& usage, const UsageNumbers& last,
                        std::optional<TimeMs> time) {
  using N = UsageNumbers;
  // An event without a total leaves the baselines untouched.
  if (!usage.object || !usage.has(N::total_tokens)) return;
  const std::int64_t total = usage.first({N::total_tokens});
  const std::int64_t cached = usage.first({N::cached_input_tokens});
  const bool copied = e.fork_copied_until && time && *time <= *e.fork_copied_until;
  std::int64_t delta = 0, cache_delta = 0;
  if (!copied) {
    if (total >= e.previous) {
      delta = total - e.previous;
      // A cached count that fell while the total grew is taken as restarted, so its whole value
      // counts.
      cache_delta = cached >= e.cached ? cached - e.cached : cached;
    } else if (last.object) {
      // The running total fell (a context-window fill resets it, or the counter started again):
      // the call's own usage is what was spent.
      delta = last.first({N::total_tokens});
      cache_delta = last.first({N::cached_input_tokens});
    }
    // An event without a time adds to the total only. For the day, going from 1000 (600 cached) to
    // 1500 (900 cached) adds 500, of which 200 are new.
    if (time && e.day.holds(*time)) {
      e.daily = saturating_add(e.daily, delta);
      e.daily_new =
          saturating_add(e.daily_new, std::max<std::int64_t>(0, delta - std::max<std::int64_t>(0, cache_delta)));
    }
    e.total = saturating_add(e.total, delta);
  }
  // The baselines move even for copied events: after a copied total of 5000, a first own total of
  // 5400 adds just 400.
  e.previous = total;
  e.cached = cached;
}

std::int64_t claude_usage_count(const UsageNumbers& u) {
  using N = UsageNumbers;
  // Two spellings of one name are alternatives, never summed; the first present decides, even when
  // it is 0.
  return saturating_add(
      saturating_add(u.first({N::input_tokens, N::inputTokens}), u.first({N::output_tokens, N::outputTokens})),
      saturating_add(u.first({N::cache_creation_input_tokens, N::cacheCreationInputTokens}),
                     u.first({N::cache_read_input_tokens, N::cacheReadInputTokens})));
}

std::int64_t workbuddy_usage_count(const UsageNumbers& u) {
  using N = UsageNumbers;
  if (u.has(N::total_tokens) || u.has(N::totalTokens)) return u.first({N::total_tokens, N::totalTokens});
  std::int64_t n = saturating_add(u.first({N::input_tokens, N::inputTokens, N::prompt_tokens}),
                                  u.first({N::output_tokens, N::outputTokens, N::completion_tokens}));
  // With prompt_tokens present the cache counts are left out: prompt 100, completion 20 and cache
  // read 80 give 120, while input_tokens 100 in its place gives 200.
  if (!u.has(N::prompt_tokens))
    n = saturating_add(n, saturating_add(u.first({N::cache_read_input_tokens, N::cacheReadInputTokens}),
                                         u.first({N::cache_creation_input_tokens, N::cacheCreationInputTokens})));
  return n;
}

}  // namespace dv::monitor
