/*
 * Formats instants as local text and reads that text back. Both kinds of input, WallTime and
 * milliseconds, are reduced to whole seconds, broken down by localtime_r and printed by strftime.
 * The way back, for parsing and for finding midnight, fills a tm and lets mktime apply the zone's
 * rules.
 */
#include "core/local_time.hpp"

#include <cstdio>
#include <ctime>

namespace dv {
namespace {

std::tm local_tm(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// Floor division, so times before 1970 still land in the right second.
std::time_t seconds_of(TimeMs ms) { return static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0)); }

std::string format(std::time_t secs, const char* fmt) {
  const std::tm tm = local_tm(secs);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::string format(WallTime t, const char* fmt) { return format(std::chrono::system_clock::to_time_t(t), fmt); }

// Does not check the length of s: the caller must have made sure that from + count lies within it.
bool digits(std::string_view s, size_t from, size_t count, int& out) {
  out = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string local_date_time(WallTime t) { return format(t, "%Y-%m-%d %H:%M:%S"); }
std::string local_date(WallTime t) { return format(t, "%Y-%m-%d"); }
std::string local_clock_time(WallTime t) { return format(t, "%H:%M:%S"); }

std::string local_clock_time_millis(WallTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return local_clock_time(t) + buf;
}

std::string local_date_ms(TimeMs ms) { return format(seconds_of(ms), "%Y-%m-%d"); }
std::string local_date_time_ms(TimeMs ms) { return format(seconds_of(ms), "%Y-%m-%d %H:%M:%S"); }

TimeMs local_midnight(TimeMs ms) {
  std::tm tm = local_tm(seconds_of(ms));
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Midnight may have another DST state than the moment asked about: on the day clocks go forward,
  // noon is in summer time but midnight is not. Keeping noon's flag would put the result an hour
  // off, so mktime decides afresh.
  tm.tm_isdst = -1;
  return static_cast<TimeMs>(std::mktime(&tm)) * 1000;
}

std::optional<WallTime> parse_local_date_time(std::string_view s) {
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  // The day is only checked against 31 here; shorter months are caught after mktime, which
  // rewrites tm with the normalized date.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  if (secs == -1 || tm.tm_mday != d || tm.tm_mon != mo - 1) return std::nullopt;  // 2025-02-30 rolls over
  return std::chrono::system_clock::from_time_t(secs);
}

}  // namespace dv
