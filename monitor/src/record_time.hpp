#pragma once
// Times of the records in agents' files: Unix milliseconds (UTC), read from ISO 8601 texts or
// numbers, and the local calendar day they fall on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"

namespace dv::monitor {

using TimeMs = std::int64_t;  // Unix time in milliseconds

TimeMs to_ms(WallTime t);
WallTime from_ms(TimeMs ms);

std::string local_date_ms(TimeMs ms);      // "yyyy-MM-dd"
std::string local_date_time_ms(TimeMs ms);  // "yyyy-MM-dd HH:mm:ss"
// Unix ms of the local midnight that starts the day of `ms` (DST-aware).
TimeMs local_midnight(TimeMs ms);

// Strict ISO 8601 date-time: "T" or a space between date and time, 0 to 9 fraction digits, then
// "Z", "+hh:mm"/"-hh:mm" (or without colon), or nothing (local time). nullopt when it does not fit.
std::optional<TimeMs> parse_iso8601(std::string_view text);

}  // namespace dv::monitor
