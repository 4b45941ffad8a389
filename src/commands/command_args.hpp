#pragma once
// Reading a command's named arguments by kind, with the texts the pages see when one is missing or
// of the wrong kind. Every command reads its arguments through here.
#include "commands/command_failure.hpp"
#include "shell/call.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

using TextMap = std::map<std::string, std::string>;

enum class ArgKind {
  text,             // a string
  optional_text,    // a string; missing or null: none
  optional_id,      // an integer 0 to 2^64-1; missing or null: none
  flag,             // true or false
  number,           // any number, as a double
  small_integer,    // an integer 0 to 255
  byte_list,        // an array of integers 0 to 255
  text_map,         // an object whose values are all strings
  record,           // an object or an array, read member by member by the subsystem that owns the record
  optional_record,  // a record; missing or null: none
  raw_body,         // the call's whole body, read by the command itself
};

// The C++ type each kind is read as.
template <ArgKind K>
struct ArgType;
template <>
struct ArgType<ArgKind::text> {
  using type = std::string;
};
template <>
struct ArgType<ArgKind::optional_text> {
  using type = std::optional<std::string>;
};
template <>
struct ArgType<ArgKind::optional_id> {
  using type = std::optional<std::uint64_t>;
};
template <>
struct ArgType<ArgKind::flag> {
  using type = bool;
};
template <>
struct ArgType<ArgKind::number> {
  using type = double;
};
template <>
struct ArgType<ArgKind::small_integer> {
  using type = std::uint8_t;
};
template <>
struct ArgType<ArgKind::byte_list> {
  using type = shell::Bytes;
};
template <>
struct ArgType<ArgKind::text_map> {
  using type = TextMap;
};
template <>
struct ArgType<ArgKind::record> {
  using type = Json;
};
template <>
struct ArgType<ArgKind::optional_record> {
  using type = std::optional<Json>;
};
template <>
struct ArgType<ArgKind::raw_body> {
  using type = shell::Body;
};

// The arguments of one call. Each reader throws CommandFailure with the argument-error text.
class CommandArgs {
 public:
  // The body is moved out only by the raw-body reader.
  CommandArgs(std::string_view command, shell::Body& body) : command_(command), body_(body) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::optional<std::uint64_t> optional_id(std::string_view key) const;
  bool flag(std::string_view key) const;
  double number(std::string_view key) const;
  std::uint8_t small_integer(std::string_view key) const;
  shell::Bytes byte_list(std::string_view key) const;
  TextMap text_map(std::string_view key) const;
  Json record(std::string_view key) const;
  std::optional<Json> optional_record(std::string_view key) const;
  shell::Body take_body() const { return std::move(body_); }

  template <ArgKind K>
  typename ArgType<K>::type read(std::string_view key) const;

 private:
  const Json* value(std::string_view key, bool optional) const;
  [[noreturn]] void invalid(std::string_view key, const std::string& problem) const;

  std::string_view command_;
  shell::Body& body_;
};

// The argument error of a record that its owner's reader refused: "invalid args `key` for command
// `command`: problem", the text the shell's own readers give.
[[noreturn]] void throw_invalid_argument(std::string_view command, std::string_view key, const std::string& problem);

// The JSON reader's description of a value that is not of the expected kind.
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

template <ArgKind K>
typename ArgType<K>::type CommandArgs::read(std::string_view key) const {
  if constexpr (K == ArgKind::text)
    return text(key);
  else if constexpr (K == ArgKind::optional_text)
    return optional_text(key);
  else if constexpr (K == ArgKind::optional_id)
    return optional_id(key);
  else if constexpr (K == ArgKind::flag)
    return flag(key);
  else if constexpr (K == ArgKind::number)
    return number(key);
  else if constexpr (K == ArgKind::small_integer)
    return small_integer(key);
  else if constexpr (K == ArgKind::byte_list)
    return byte_list(key);
  else if constexpr (K == ArgKind::text_map)
    return text_map(key);
  else if constexpr (K == ArgKind::record)
    return record(key);
  else if constexpr (K == ArgKind::optional_record)
    return optional_record(key);
  else
    return take_body();
}

}  // namespace dv
