/*
 * Converts between Unix milliseconds, local calendar text and ISO 8601 text. Formatting and
 * local_midnight() break a time into local fields through local_tm(). parse_iso8601() walks the
 * text with a Cursor, checks the ranges, then takes one of two ways: a text with a zone is
 * computed by plain arithmetic on days_from_civil(), one without goes through mktime in
 * local_to_ms(). The second way and the formatting therefore depend on the process's time zone.
 */
#include "record_time.hpp"

#include <ctime>

namespace dv::monitor {

TimeMs to_ms(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

WallTime from_ms(TimeMs ms) { return WallTime(std::chrono::milliseconds(ms)); }

namespace {

// For -1500 the division gives -1 with remainder -500, so the second is -2; -1000 has no remainder
// and stays -1.
std::tm local_tm(TimeMs ms) {
  // Floor division, so times before 1970 still land in the right second.
  std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string format(TimeMs ms, const char* fmt) {
  const std::tm tm = local_tm(ms);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year. 1970-01-01
  // becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool days_in_month_ok(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays.
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // A failure may leave some digits consumed, so callers give up on it; with n = 1 a failure
  // consumes nothing, which the fraction loop relies on.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
      out = out * 10 + (s_[pos_++] - '0');
    }
    return true;
  }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos_ == s_.size(); }
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Local wall-clock fields -> Unix ms, by the time zone's rules (mktime resolves DST).
std::optional<TimeMs> local_to_ms(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // mktime returns -1 both for a failure and for the second before 1970, so -1 counts as a time
  // only on the local date 1969-12-31.
  if (t == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return std::nullopt;
  return static_cast<TimeMs>(t) * 1000 + ms;
}

}  // namespace

std::string local_date_ms(TimeMs ms) { return format(ms, "%Y-%m-%d"); }
std::string local_date_time_ms(TimeMs ms) { return format(ms, "%Y-%m-%d %H:%M:%S"); }

TimeMs local_midnight(TimeMs ms) {
  const std::tm tm = local_tm(ms);
  return *local_to_ms(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0, 0);
}

std::optional<TimeMs> parse_iso8601(std::string_view text) {
  Cursor c(text);
  int y, mo, d, h, mi, s = 0;
  if (!(c.digits(4, y) && c.take('-') && c.digits(2, mo) && c.take('-') && c.digits(2, d))) return std::nullopt;
  if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
  if (!(c.digits(2, h) && c.take(':') && c.digits(2, mi))) return std::nullopt;
  if (c.take(':') && !c.digits(2, s)) return std::nullopt;
  int ms = 0;
  if (c.take('.') || c.take(',')) {
    int n = 0, digit;
    while (n < 9 && c.digits(1, digit)) {
      // Digits past the third are read but dropped, not rounded: ".1239" gives 123, and ".5" is
      // scaled below to 500.
      if (n < 3) ms = ms * 10 + digit;
      ++n;
    }
    if (n == 0) return std::nullopt;
    for (int i = n; i < 3; ++i) ms *= 10;
  }
  // Second 60 is let through for leap seconds and runs into the next minute.
  if (!days_in_month_ok(y, mo, d) || h > 23 || mi > 59 || s > 60) return std::nullopt;
  if (c.at_end()) return local_to_ms(y, mo, d, h, mi, s, ms);
  std::int64_t offset_min = 0;
  if (c.take('Z') || c.take('z')) {
  } else {
    const char sign = c.peek();
    if (!(c.take('+') || c.take('-'))) return std::nullopt;
    int oh, om = 0;
    if (!c.digits(2, oh)) return std::nullopt;
    c.take(':');
    if (!c.at_end() && !c.digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The sign comes from its character, not from the hours, so "-00:30" gives -30.
    offset_min = (oh * 60 + om) * (sign == '-' ? -1 : 1);
  }
  if (!c.at_end()) return std::nullopt;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // Local time minus offset is UTC: 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
  const std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + s - offset_min * 60;
  return secs * 1000 + ms;
}

}  // namespace dv::monitor
