// A transcript line read with its long string values emptied before parsing gives what it gives
// parsed whole: the same kind of line, counts, markers, times and description. The first byte picks
// the agent; every '~' of the rest stands for a 1,100-byte text, so that short inputs make the long
// lines and values the emptying works on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "transcripts/transcript_interpreters.hpp"
#include "transcripts/transcript_reader.hpp"

namespace {

using namespace dv::monitor;

struct Reading {
  TranscriptCacheEntry entry;
  LineParser parser;
  explicit Reading(bool empty_long_values) : parser(empty_long_values) {}
};

bool same(const TranscriptCacheEntry& a, const TranscriptCacheEntry& b) {
  return a.marker == b.marker && a.last == b.last && a.activity_time == b.activity_time && a.total == b.total &&
         a.daily == b.daily && a.daily_new == b.daily_new && a.detail == b.detail && a.interrupted == b.interrupted &&
         a.api_error == b.api_error && a.turn == b.turn && a.records.size() == b.records.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Provider provider = static_cast<Provider>(data[0] % 3);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string line;
  for (const char c : rest) {
    if (c == '~')
      for (int i = 0; i < 100; ++i) line += "text\\n cafe ";
    else
      line += c;
  }
  static Reading whole(false), emptied(true);
  // Records of 2026-12-14 count as the entry's day.
  whole.entry = {};
  whole.entry.day = LocalDay::of(dv::from_ms(1797249600000));
  emptied.entry = {};
  emptied.entry.day = whole.entry.day;
  const auto kind_whole =
      whole.parser.parse(line, [&](od::document& doc) { return apply_for(provider, whole.entry, doc); });
  const auto kind_emptied =
      emptied.parser.parse(line, [&](od::document& doc) { return apply_for(provider, emptied.entry, doc); });
  if (kind_whole != kind_emptied || !same(whole.entry, emptied.entry)) std::abort();
  return 0;
}
