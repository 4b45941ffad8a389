#pragma once
// The agents' value rules (record_fields.hpp) for documents held whole: member names without
// regard to letter case, numbers that may be written as texts, times as numbers or ISO texts.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso_time.hpp"
#include "core/json.hpp"
#include "transcripts/record_fields.hpp"

namespace dv::monitor {

// The first present name decides: a 64-bit integer (number, integral float or digit text) gives
// max(0, value); anything else 0; no name present 0.
std::int64_t transcript_number(const Json& object, std::initializer_list<std::string_view> names);
// Absent: none; number > 1e11: Unix ms, other number: Unix s; text: ISO 8601.
std::optional<TimeMs> transcript_time(const Json* value);
// Member lookup that ignores letter case (an exact match wins).
const Json* ci_get(const Json& object, std::string_view name);
// Text of a member ("" when absent or not text).
std::string ci_text(const Json& object, std::string_view name);

}  // namespace dv::monitor
