#pragma once
// JSON that comes from outside (other programs' files, a peer's answer): bounded before it is
// parsed, and held in a form whose cost per member does not grow with the object's size.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace dv {

// A document read from outside. Objects keep their members sorted by name (a huge object costs
// log time per member, where insertion order would cost linear time).
using InputJson = nlohmann::json;

// Deeper than this, a document is refused: copying, comparing or writing a value recurses once per
// level, and no file the programs read nests anywhere near it.
inline constexpr std::size_t kMaxInputDepth = 64;

// The nesting depth of the arrays and objects in `text` (strings skipped), counted without
// parsing; stops counting once past `limit`.
std::size_t json_depth(std::string_view text, std::size_t limit = kMaxInputDepth);

// Parses `text` (a leading UTF-8 byte-order mark is skipped). A value that is not one whole JSON
// document, or nests deeper than `max_depth`, gives a discarded value (is_discarded()).
// With `error`, the parser's message is put there when the text is refused.
InputJson parse_input_json(std::string_view text, std::string* error = nullptr, std::size_t max_depth = kMaxInputDepth);

// What a member name given twice in one object does: the later value takes the earlier one's
// place (as the JSON reader does), or the whole text is refused.
enum class DuplicateKeys { last_wins, refuse };

// For readers that keep members in the order written: `text` parsed as a Json in time linear in its
// size (the order-keeping object's own insert looks each name up by a scan, so a parse of an object
// with n members would cost n²). A discarded value when it is not one whole JSON document, nests
// deeper than `max_depth` or, with DuplicateKeys::refuse, repeats a name in an object.
Json parse_bounded_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::last_wins,
                        std::size_t max_depth = kMaxInputDepth);

}  // namespace dv
