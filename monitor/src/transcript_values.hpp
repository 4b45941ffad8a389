#pragma once
// Reading the values of transcript records the way every agent's interpreter needs them: member
// names without regard to letter case, numbers that may be written as texts, times as numbers or
// ISO texts, and the content shapes the agents share.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso_time.hpp"
#include "core/json.hpp"

namespace dv::monitor {

// The first present name decides: a 64-bit integer (number, integral float or digit text) gives
// max(0, value); anything else 0; no name present 0.
std::int64_t transcript_number(const dv::Json& object, std::initializer_list<std::string_view> names);
// Absent: none; number > 1e11: Unix ms, other number: Unix s; text: ISO 8601.
std::optional<TimeMs> transcript_time(const dv::Json* value);
// Member lookup that ignores letter case (an exact match wins).
const dv::Json* ci_get(const dv::Json& object, std::string_view name);
// Text of a member ("" when absent or not text); compares ignore case with ci_equal.
std::string ci_text(const dv::Json& object, std::string_view name);
bool ci_equal(std::string_view a, std::string_view b);


// The member, or a null value when absent.
const Json& member(const Json& object, std::string_view name);
// Whether a flag-like member is set: true, a non-zero number, a text other than "" or "false".
bool truthy(const Json* value);
// Whether the object's "type" member is the text `want` (letter case aside).
bool type_is(const Json& object, std::string_view want);
// The record's own time ("timestamp").
std::optional<TimeMs> record_time(const Json& record);
// The first "text"/"input_text" element of a content list, or the content itself when it is a text.
const Json* first_text(const Json& content);
// A user turn that says the request was interrupted.
bool is_interrupt(const Json& content);
// A content list made only of tool results.
bool only_tool_results(const Json& content);
bool non_empty_content(const Json& content);

}  // namespace dv::monitor
