#pragma once
// Instants written as text: ISO 8601 date-times read strictly, Unix milliseconds, and the 100 ns
// "ticks since 0001-01-01" with their UTC text form that the monitor's manifest keeps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace dv {

using TimeMs = std::int64_t;  // Unix time in milliseconds

TimeMs to_ms(WallTime t);
WallTime from_ms(TimeMs ms);

// Strict ISO 8601 date-time: "T", "t" or a space between date and time, seconds optional, a
// fraction after "." or "," (1 or more digits), then "Z", "+hh:mm", "+hhmm", "+hh" (or "-"), or
// nothing, which means local time. nullopt when the text does not fit or names no real date.
std::optional<TimeMs> parse_iso8601(std::string_view text);

// 100 ns units since 0001-01-01T00:00:00Z, and the UTC text "2025-05-01T10:00:00.1234567Z".
std::int64_t to_ticks(WallTime t);
std::string to_utc_text(WallTime t);
// As parse_iso8601 with 100 ns precision, but a time without a zone designator is no instant.
std::optional<std::int64_t> parse_utc_ticks(std::string_view text);

}  // namespace dv
