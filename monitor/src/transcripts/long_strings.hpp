#pragma once
// Agents' transcript lines carry long texts (tool output, reasoning, file contents) that the
// monitor never reads past their start. Cutting each long string value before parsing keeps the
// parse cost proportional to what is used.
#include <cstddef>
#include <string>
#include <string_view>

namespace dv::monitor {

// Copies `line` to `out` with every JSON string value (not a member name) longer than `keep` bytes cut to its first
// `keep` bytes or a little less (never inside an escape or a UTF-8 sequence). Returns false, leaving
// `out` untouched, when no string is that long.
bool cut_long_strings(std::string_view line, std::string& out, std::size_t keep = 4096);

}  // namespace dv::monitor
