/*
 * Converts between wall time and fixed-width local text, using the time zone of the process.
 * Parsing accepts just the form that local_date_time writes, and anything else gives no value.
 */
#include "local_time.hpp"

#include <ctime>
#include <cstdio>

namespace dv::monitor {
namespace {

std::tm to_local(WallTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string format(WallTime t, const char* fmt) {
  const std::tm tm = to_local(t);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// Does no bounds check: the caller must ensure that from + count lies within s.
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
  // The remainder is negative before 1970: -1 ms gives -1, which becomes 999.
  std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return local_clock_time(t) + buf;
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
  // The fields hold digits only and cannot be negative, so hours, minutes and seconds need just an
  // upper limit.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // Lets mktime work out whether daylight saving applies; 0 would declare standard time and shift
  // summer times by an hour.
  tm.tm_isdst = -1;
  const std::time_t secs = std::mktime(&tm);
  if (secs == -1 || tm.tm_mday != d || tm.tm_mon != mo - 1) return std::nullopt;  // 2025-02-30 rolls over
  return std::chrono::system_clock::from_time_t(secs);
}

}  // namespace dv::monitor
