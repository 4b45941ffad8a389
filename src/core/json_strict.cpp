/*
 * Turns the bounded parser's discarded value into an empty optional, and writes JSON so that
 * invalid UTF-8 is replaced instead of throwing.
 */
#include "core/json_strict.hpp"

#include "core/json_input.hpp"

namespace dv {

std::optional<Json> parse_json_strict(std::string_view text, std::size_t max_depth) {
  Json value = parse_bounded_json(text, DuplicateKeys::refuse, max_depth);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace dv
