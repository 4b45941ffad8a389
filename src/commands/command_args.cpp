/*
 * Reads named arguments from a call's JSON body and turns a mismatch into a CommandFailure that
 * names the command and the key. Each reader goes through value(), which refuses a bytes payload,
 * finds the key and settles whether missing or null is allowed; the reader then checks the JSON
 * type and copies the value out. The problem texts are built on describe(), and invalid() adds the
 * command and key before throwing. Text is not converted: "5" is no number.
 */
#include "commands/command_args.hpp"

#include <limits>

namespace dv {
namespace {

constexpr std::string_view kByteExpected = "an integer from 0 to 255";

// A string value as quoted JSON, cut short so that a large wrong value is not sent back whole.
std::string shortened(const std::string& text) {
  constexpr std::size_t kMost = 64;
  if (text.size() <= kMost) return Json(text).dump();
  // Steps back while the first byte to be dropped continues a character, because dump() throws on
  // broken UTF-8. With three-byte characters throughout, byte 64 lies inside the 22nd, so the cut
  // moves to 63 and 21 characters stay.
  std::size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return Json(text.substr(0, cut)).dump() + "…";
}

// Scalars are shown with their value; arrays and objects are only named, which keeps the message
// short.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + shortened(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value of unknown type";
  }
}

// An integer JSON value within [0, max], or none.
std::optional<std::uint64_t> unsigned_within(const Json& v, std::uint64_t max) {
  // The unsigned case comes first because is_number_integer() is also true for unsigned values,
  // and those above the signed range would turn negative if read as int64. A float such as 5.0
  // matches neither branch and gives none.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Why v is not an integer within [0, max]: a wrong type, or a value out of range.
std::string integer_problem(const Json& v, std::string_view expected) {
  // For a byte, 300 or -1 is an invalid value, while 3.5 or "3" is an invalid type.
  return v.is_number_integer() ? invalid_value(v, expected) : invalid_type(v, expected);
}

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
  std::string s = "invalid type: " + describe(found) + ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(const Json& found, std::string_view expected) {
  std::string s = "invalid value: " + describe(found) + ", expected ";
  s += expected;
  return s;
}

void throw_invalid_argument(std::string_view command, std::string_view key, const std::string& problem) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += problem;
  throw CommandFailure(std::move(s));
}

void CommandArgs::invalid(std::string_view key, const std::string& problem) const {
  throw_invalid_argument(command_, key, problem);
}

// With optional false the result is never null, which is why readers dereference it at once. It
// points into the call's body, so it must not be used after take_body()'s result has been moved
// away.
const Json* CommandArgs::value(std::string_view key, bool optional) const {
  // Comes before std::get, which would throw its own exception on a bytes body. Optional keys fail
  // here too.
  if (std::holds_alternative<shell::Bytes>(body_)) {
    std::string s = "command ";
    s += command_;
    s += " expected a value for key ";
    s += key;
    s += " but the IPC call used a bytes payload";
    throw CommandFailure(std::move(s));
  }
  const Json& args = std::get<Json>(body_);
  const Json* found = nullptr;
  // A body that is not an object counts as having no keys, so optional arguments read as none.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) found = &*it;
  }
  if (!found) {
    if (optional) return nullptr;
    std::string s = "command ";
    s += command_;
    s += " missing required key ";
    s += key;
    throw CommandFailure(std::move(s));
  }
  // A null under a required key is returned as found, so the reader reports a wrong type and not a
  // missing key.
  if (found->is_null() && optional) return nullptr;
  return found;
}

std::string CommandArgs::text(std::string_view key) const {
  const Json& v = *value(key, false);
  // invalid() does not return, so the read below is reached only with a string.
  if (!v.is_string()) invalid(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json* v = value(key, true);
  if (!v) return std::nullopt;
  if (!v->is_string()) invalid(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

std::optional<std::uint64_t> CommandArgs::optional_id(std::string_view key) const {
  constexpr std::string_view expected = "an integer from 0 to 18446744073709551615";
  const Json* v = value(key, true);
  if (!v) return std::nullopt;
  // The limit is the type's own maximum, so among integers only negative ones are refused.
  auto n = unsigned_within(*v, std::numeric_limits<std::uint64_t>::max());
  if (!n) invalid(key, integer_problem(*v, expected));
  return n;
}

bool CommandArgs::flag(std::string_view key) const {
  const Json& v = *value(key, false);
  if (!v.is_boolean()) invalid(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

double CommandArgs::number(std::string_view key) const {
  const Json& v = *value(key, false);
  // Integers are accepted too; beyond 2^53 the double may hold only a nearby value.
  if (!v.is_number()) invalid(key, invalid_type(v, "a number"));
  return v.get<double>();
}

std::uint8_t CommandArgs::small_integer(std::string_view key) const {
  const Json& v = *value(key, false);
  auto n = unsigned_within(v, 255);
  if (!n) invalid(key, integer_problem(v, kByteExpected));
  // The value is at most 255 here, so the cast loses nothing.
  return static_cast<std::uint8_t>(*n);
}

shell::Bytes CommandArgs::byte_list(std::string_view key) const {
  const Json& v = *value(key, false);
  if (!v.is_array()) invalid(key, invalid_type(v, "an array of integers from 0 to 255"));
  shell::Bytes bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto n = unsigned_within(v[i], 255);
    // Stops at the first bad element, with a zero-based index: [1, 300] fails at index 1. An empty
    // array gives an empty list.
    if (!n) invalid(key, integer_problem(v[i], kByteExpected) + " at index " + std::to_string(i));
    bytes.push_back(static_cast<std::uint8_t>(*n));
  }
  return bytes;
}

TextMap CommandArgs::text_map(std::string_view key) const {
  const Json& v = *value(key, false);
  if (!v.is_object()) invalid(key, invalid_type(v, "an object of strings"));
  TextMap map;
  for (const auto& [k, item] : v.items()) {
    // The member's name goes through dump() so that quotes or control characters in it are escaped
    // in the message.
    if (!item.is_string()) invalid(key, invalid_type(item, "a string") + " at key " + Json(k).dump());
    map.emplace(k, item.get<std::string>());
  }
  return map;
}

Json CommandArgs::record(std::string_view key) const {
  const Json& v = *value(key, false);
  // Only the outer shape is checked. The value is copied, so the body stays whole for the other
  // readers.
  if (!v.is_object() && !v.is_array()) invalid(key, invalid_type(v, "an object or an array"));
  return v;
}

std::optional<Json> CommandArgs::optional_record(std::string_view key) const {
  const Json* v = value(key, true);
  if (!v) return std::nullopt;
  // Null has already become none in value(); a string, number or boolean is still an error.
  if (!v->is_object() && !v->is_array()) invalid(key, invalid_type(*v, "an object or an array"));
  return *v;
}

}  // namespace dv
