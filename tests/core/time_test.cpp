/*
 * Pins ISO 8601 parsing and local date formatting to exact values, with a ScopedTz in each test so
 * that the machine's own zone cannot change the results.
 */
#include <gtest/gtest.h>

#include "core/iso_time.hpp"
#include "core/local_time.hpp"
#include "support/scoped_tz.hpp"

namespace dv {
namespace {

using test::ScopedTz;

TEST(Iso8601, ReadsTheFormsAgentsWrite) {
  ScopedTz tz;
  struct Case {
    const char* text;
    std::optional<TimeMs> want;
  };
  // Apart from the epoch row, the accepted forms name 09:00 UTC: 04:30 at -0430 is 04:30 + 4:30. A
  // longer fraction keeps whole milliseconds, so .123456789 adds 123.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-14T09:00:00.000Z", 1797238800000},
      {"2026-12-14T09:00:00.123456789Z", 1797238800123},
      {"2026-12-14 09:00:00Z", 1797238800000},
      {"2026-12-14T10:00:00+01:00", 1797238800000},
      {"2026-12-14T04:30:00-0430", 1797238800000},
      {"2026-12-14T10:00:00", 1797238800000},  // no offset: local (Berlin, winter +1)
      {"2026-12-14T09:00Z", 1797238800000},
      {"2026-02-30T09:00:00Z", std::nullopt},
      {"2026-12-14T09:00:00.Z", std::nullopt},
      {"2026-12-14T09:00:00Zjunk", std::nullopt},
      {"14/12/2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso8601(c.text), c.want) << c.text;
}

TEST(LocalTime, LocalDaysFollowTheZoneAcrossDaylightSaving) {
  ScopedTz tz;
  // 2026-03-29 is the spring change in Berlin: 01:59:59 UTC is 03:59:59 local.
  EXPECT_EQ(local_date_time_ms(*parse_iso8601("2026-03-29T01:59:59Z")), "2026-03-29 03:59:59");
  EXPECT_EQ(local_date_time_ms(*parse_iso8601("2026-03-28T22:59:59Z")), "2026-03-28 23:59:59");
  // At +1, 23:30 UTC is already 00:30 on the 15th, and that day's midnight lies at 23:00 UTC on
  // the 14th.
  EXPECT_EQ(local_date_ms(*parse_iso8601("2026-12-14T23:30:00Z")), "2026-12-15");
  EXPECT_EQ(local_midnight(*parse_iso8601("2026-12-14T23:30:00Z")), *parse_iso8601("2026-12-14T23:00:00Z"));
}

}  // namespace
}  // namespace dv
