#pragma once
// Agents' transcript lines carry long texts (tool output, reasoning, file contents) that the
// monitor never reads past their start, or never reads at all. Cutting such string values before
// parsing keeps the parse cost proportional to what is used.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dv::monitor {

// Copies `line` to `out` with every JSON string value (not a member name) longer than `keep` bytes cut to its first
// `keep` bytes or a little less (never inside an escape or a UTF-8 sequence). Returns false, leaving
// `out` untouched, when no string is that long.
bool cut_long_strings(std::string_view line, std::string& out, std::size_t keep = 4096);

// A value empty_long_strings emptied: where its closing quote now is, and its text as written
// (between its quotes) in the line.
struct EmptiedValue {
  std::size_t end;
  std::string_view text;
};

// Copies `line` to `out` with every string value longer than `longer_than` (at least 64) bytes
// emptied, and lists them in `emptied` in order. The cut line parses exactly as the line does
// (the same errors, the same values) as long as no emptied value is read. False when a string holds
// a control character (the parser refuses the line as it is), or when no value is that long; `out`
// is of no use then.
bool empty_long_strings(std::string_view line, std::string& out, std::vector<EmptiedValue>& emptied,
                        std::size_t longer_than);

// Whether reading the JSON text `text` (a string's bytes between its quotes) gives a text, as far as
// its escapes go: each is a one-letter escape or \u with four hex digits naming no surrogate (a
// pair gives false, as does an escape the parser refuses).
bool escapes_read_as_written(std::string_view text);

}  // namespace dv::monitor
