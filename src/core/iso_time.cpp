/*
 * Converts between date-time text and instants counted from 1970 or from year 1. Both parsers go
 * through read_fields, which walks the text once with a Cursor and hands back range-checked
 * fields. Fields with an offset become seconds by calendar arithmetic alone, while fields without
 * one depend on the process's time zone through mktime. The fraction stays apart in 100 ns units
 * until the last step, where each parser scales it to its own precision.
 */
#include "core/iso_time.hpp"

#include <cstdio>
#include <ctime>

namespace dv {
namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000LL;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool days_in_month_ok(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // On failure the digits already matched stay consumed, so callers asking for more than one digit
  // must give up on false.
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

struct IsoFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t fraction = 0;               // in 100 ns units
  std::optional<std::int64_t> offset_min;  // none: local time
};

std::optional<IsoFields> read_fields(std::string_view text) {
  Cursor c(text);
  IsoFields f;
  if (!(c.digits(4, f.year) && c.take('-') && c.digits(2, f.month) && c.take('-') && c.digits(2, f.day)))
    return std::nullopt;
  if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
  if (!(c.digits(2, f.hour) && c.take(':') && c.digits(2, f.minute))) return std::nullopt;
  if (c.take(':') && !c.digits(2, f.second)) return std::nullopt;
  if (c.take('.') || c.take(',')) {
    int n = 0, digit;
    // The first digit is worth 1,000,000 units and the seventh 1. After that scale is 0, so
    // further digits are accepted but add nothing.
    std::int64_t scale = kTicksPerSecond / 10;
    while (c.digits(1, digit)) {
      f.fraction += digit * scale;
      scale /= 10;
      ++n;
    }
    if (n == 0) return std::nullopt;
  }
  // Checked before the zone is read, so local and zoned times obey the same ranges. Second 60
  // passes for leap seconds and counts as the first second of the next minute.
  if (!days_in_month_ok(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  if (c.at_end()) return f;
  if (c.take('Z') || c.take('z')) {
    f.offset_min = 0;
  } else {
    const char sign = c.peek();
    if (!(c.take('+') || c.take('-'))) return std::nullopt;
    int oh, om = 0;
    if (!c.digits(2, oh)) return std::nullopt;
    c.take(':');
    if (!c.at_end() && !c.digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // "-05:30" gives -330. The sign covers the minutes as well as the hours.
    f.offset_min = (oh * 60 + om) * (sign == '-' ? -1 : 1);
  }
  if (!c.at_end()) return std::nullopt;
  return f;
}

// Seconds since the epoch of zoned fields.
std::int64_t utc_seconds(const IsoFields& f) {
  const std::int64_t days = days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  // The offset is how far local time runs ahead of UTC, hence the subtraction: 10:00+02:00 is
  // 08:00Z.
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - *f.offset_min * 60;
}

// Local wall-clock fields -> seconds since the epoch, by the time zone's rules (mktime resolves DST).
std::optional<std::int64_t> local_seconds(const IsoFields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(f.year == 1969 && f.month == 12 && f.day == 31)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace

TimeMs to_ms(WallTime t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); }

WallTime from_ms(TimeMs ms) { return WallTime(std::chrono::milliseconds(ms)); }

std::optional<TimeMs> parse_iso8601(std::string_view text) {
  const auto f = read_fields(text);
  if (!f) return std::nullopt;
  const auto secs = f->offset_min ? std::optional<std::int64_t>(utc_seconds(*f)) : local_seconds(*f);
  if (!secs) return std::nullopt;
  // 10,000 units make a millisecond and the rest is cut off: .1234567 gives 123.
  return *secs * 1000 + f->fraction / 10'000;
}

std::int64_t to_ticks(WallTime t) {
  return std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count() + kUnixEpochTicks;
}

std::string to_utc_text(WallTime t) {
  const std::int64_t unix_ticks = std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count();
  std::int64_t secs = unix_ticks / kTicksPerSecond;
  std::int64_t frac = unix_ticks % kTicksPerSecond;
  // Division truncates toward zero, so an instant before 1970 can leave a negative remainder. One
  // tick before the epoch gives 0 and -1, which the borrow turns into second -1 and fraction
  // 9999999.
  if (frac < 0) {
    frac += kTicksPerSecond;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(frac));
  return buf;
}

std::optional<std::int64_t> parse_utc_ticks(std::string_view text) {
  const auto f = read_fields(text);
  if (!f || !f->offset_min) return std::nullopt;  // a time without a zone is no instant
  // Four-digit years keep the sum within 64 bits: the end of year 9999 is about 3.2e18 ticks,
  // against a limit near 9.2e18.
  return utc_seconds(*f) * kTicksPerSecond + f->fraction + kUnixEpochTicks;
}

}  // namespace dv
