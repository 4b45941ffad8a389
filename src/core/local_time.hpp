#pragma once
// Local date and time texts: "yyyy-MM-dd HH:mm:ss" inside the monitor's JSON, "yyyy-MM-dd" as
// member names, "HH:mm:ss" in monitor.log. The zone is the process's (TZ), as localtime_r sees it.
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/iso_time.hpp"

namespace dv {

std::string local_date_time(WallTime t);          // "2025-05-01 10:00:00"
std::string local_date(WallTime t);               // "2025-05-01"
std::string local_clock_time(WallTime t);         // "10:00:00"
std::string local_clock_time_millis(WallTime t);  // "10:00:00.123"

std::string local_date_ms(TimeMs ms);       // "yyyy-MM-dd"
std::string local_date_time_ms(TimeMs ms);  // "yyyy-MM-dd HH:mm:ss"
// Unix ms of the local midnight that starts the day of `ms` (DST-aware).
TimeMs local_midnight(TimeMs ms);

// Reads exactly "yyyy-MM-dd HH:mm:ss" as local time; anything else (other lengths, bad digits,
// impossible dates) gives nullopt.
std::optional<WallTime> parse_local_date_time(std::string_view text);

}  // namespace dv
