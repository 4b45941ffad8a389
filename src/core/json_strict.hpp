#pragma once
// JSON from outside the program (settings files other programs may have written, replies of other
// programs), read strictly: a repeated key in any object, anything after the value but white space,
// invalid UTF-8 or nesting deeper than max_depth rejects the whole text.
#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

std::optional<Json> parse_json_strict(std::string_view text, std::size_t max_depth = 64);

// Compact JSON (no white space) with UTF-8 kept as it is; only quotes, backslashes and control
// characters are escaped. Bytes that are not UTF-8 become U+FFFD.
std::string compact_json(const Json& value);

// The object's member `key` when it is a string; null when it is missing or of another type (or
// `object` is no object).
inline const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// A JSON integer that fits the unsigned type T (a float, even 1.0, or a negative number does not).
template <class T>
std::optional<T> unsigned_value(const Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto v = value.get<std::uint64_t>();
  if (v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(v);
}

}  // namespace dv
