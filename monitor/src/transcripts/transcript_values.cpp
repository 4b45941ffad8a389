/*
 * Looks up members of a parsed JSON object by name and turns them into texts, counts and times.
 * The text and number readers go through ci_get, whose null answer covers both a missing member
 * and a value that is no object.
 */
#include "transcripts/transcript_values.hpp"

namespace dv::monitor {

const Json* ci_get(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  if (const auto it = object.find(name); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (ci_equal(it.key(), name)) return &*it;
  return nullptr;
}

std::string ci_text(const Json& object, std::string_view name) {
  const Json* v = ci_get(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::int64_t transcript_number(const Json& object, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const Json* v = ci_get(object, name);
    if (!v) continue;
    // is_number_integer is also true for unsigned values, so this test has to come first.
    if (v->is_number_unsigned()) return number_from_unsigned(v->get<std::uint64_t>());
    if (v->is_number_integer()) return number_from_signed(v->get<std::int64_t>());
    if (v->is_number_float()) return number_from_double(v->get<double>());
    if (v->is_string()) return number_from_text(v->get_ref<const std::string&>());
    // A present name of another type, null included, ends the search: {"a":null,"b":5} asked for
    // a, then b, gives 0 and not 5.
    return 0;
  }
  return 0;
}

std::optional<TimeMs> transcript_time(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number()) return time_from_number(v->get<double>());
  if (v->is_string()) return time_from_text(v->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace dv::monitor
