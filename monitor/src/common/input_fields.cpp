/*
 * Looks up JSON fields by name and checks the type before each conversion, so that an absent field
 * and one of the wrong type give the same empty result.
 */
#include "common/input_fields.hpp"

#include <limits>

namespace dv::monitor {

const InputJson* input_member(const InputJson& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> input_text(const InputJson& object, std::string_view name) {
  const InputJson* v = input_member(object, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> input_whole_number(const InputJson& v) {
  // Unsigned comes first because is_number_integer is true for unsigned values as well, and one
  // above the signed maximum has to be refused.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    // The negated range test also refuses NaN, for which both comparisons are false. 3.0 gives 3;
    // 3.5 truncates to 3, differs and gives nothing.
    const double d = v.get<double>();
    // The range is checked before the conversion: outside it the conversion is undefined.
    if (!(d >= -9.2e18 && d <= 9.2e18) || d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> input_integer(const InputJson& object, std::string_view name) {
  const InputJson* v = input_member(object, name);
  // This keeps floats out: 3.0 passes input_whole_number but not here.
  if (!v || !v->is_number_integer()) return std::nullopt;
  return input_whole_number(*v);
}

std::optional<bool> input_bool(const InputJson& object, std::string_view name) {
  const InputJson* v = input_member(object, name);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace dv::monitor
