#pragma once
// Reading named fields of a JSON document from outside: what is there and of the expected type,
// nothing otherwise. Numbers are checked for range before they are converted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_input.hpp"

namespace dv::monitor {

// The member of an object, or null when `object` is not an object or lacks it.
const InputJson* input_member(const InputJson& object, std::string_view name);
// A text member; nullopt when absent or not a text.
std::optional<std::string> input_text(const InputJson& object, std::string_view name);
// An integer member that fits a signed 64-bit value (JSON integers only; floats and texts are not
// integers here); nullopt otherwise.
std::optional<std::int64_t> input_integer(const InputJson& object, std::string_view name);
// A number member as a signed 64-bit value: an integer that fits, or a float with an integral
// value inside the range; nullopt otherwise.
std::optional<std::int64_t> input_whole_number(const InputJson& value);
// A boolean member; nullopt when absent or not a boolean.
std::optional<bool> input_bool(const InputJson& object, std::string_view name);

}  // namespace dv::monitor
