#pragma once
// Reading the fields of one transcript record with simdjson's On-Demand parser: only what the
// counting rules use is read (a member is found by a name compared without regard to letter case,
// an exact match winning), everything else is skipped unread.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/iso_time.hpp"
#include "transcripts/long_strings.hpp"

namespace dv::monitor {

namespace od = simdjson::ondemand;

// The number rules of the agents' records: a 64-bit integer (a JSON integer, an integral float or a
// text of digits) gives max(0, value); anything else 0. Ranges are checked before any conversion.
std::int64_t number_from_signed(std::int64_t v);
std::int64_t number_from_unsigned(std::uint64_t v);
std::int64_t number_from_double(double v);
std::int64_t number_from_text(std::string_view text);
// Times: a number above 1e11 is Unix ms, another number Unix s; a text is ISO 8601.
std::optional<TimeMs> time_from_number(double v);
std::optional<TimeMs> time_from_text(std::string_view text);

inline char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool ci_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

// A record's kind, role or type as written, compared with the agents' words without regard to
// letter case.
struct Word {
  std::string_view text;
  bool operator==(std::string_view word) const { return ci_equal(text, word); }
};

// The JSON text of a value as written (trailing blanks included); reading it moves past the value.
simdjson::simdjson_result<std::string_view> value_json_text(od::value& v);
// Whether nothing follows the document's root value.
bool at_document_end(od::document& doc);

// What a wanted member was found as: by its exact name, by a name that differs in letter case, or not.
enum class Match { none, ci, exact };
// Whether `key` should be taken for `name` over what was taken before (`taken`).
inline bool take(Match& taken, std::string_view key, std::string_view name) {
  // Most keys are told apart here, by their length and first letter.
  if (key.size() != name.size() || key.empty() || ascii_lower_char(key[0]) != ascii_lower_char(name[0])) return false;
  if (key == name) return taken = Match::exact, true;
  if (taken == Match::none && ci_equal(key, name)) return taken = Match::ci, true;
  return false;
}

// A member named again replaces what the earlier one gave: `value` is used as the record made it
// the first time (`before` is none), and made anew the next time.
template <class T>
T& replaced(T& value, Match before) {
  if (before != Match::none) value = T{};
  return value;
}

// The string values the line being read was parsed without (empty_long_strings in
// long_strings.hpp), set while such a line is read.
struct EmptiedStrings {
  const char* line = nullptr;  // the cut line
  const std::vector<EmptiedValue>* values = nullptr;
  // The emptied value `span` (a part of the cut line) holds, or null.
  const EmptiedValue* within(std::string_view span) const {
    const auto from = static_cast<std::size_t>(span.data() - line);
    const auto it = std::lower_bound(values->begin(), values->end(), from,
                                     [](const EmptiedValue& v, std::size_t at) { return v.end < at; });
    return it != values->end() && it->end < from + span.size() ? &*it : nullptr;
  }
};
inline thread_local EmptiedStrings emptied_strings;

// Readers of one value; each consumes it. An error of the document ends the record's reading (the
// line then counts as unparsable): they report it through `ok`.
struct FieldReader {
  bool ok = true;
  bool read_emptied = false;  // a value read was one the line was parsed without: it is read whole

  std::int64_t number(od::value& v) {
    // Most counts are plain integers.
    std::int64_t i = 0;
    if (!v.get_int64().get(i)) return number_from_signed(i);
    return other_number(v);
  }
  std::optional<TimeMs> time(od::value& v);
  bool truthy(od::value& v);
  // The text of a string value; none for any other kind. It lives as long as the document.
  std::optional<std::string_view> text(od::value& v) {
    const std::string_view token = v.raw_json_token();
    if (token.front() != '"') {
      od::json_type type;
      fail(v.type().get(type));  // no text, and maybe no JSON at all
      return std::nullopt;
    }
    if (!whole(token)) return std::nullopt;
    // The token runs from the opening quote to the next structural character: its last quote
    // closes the text. A text without escapes is taken where it lies in the line (the parser has
    // checked its bytes), which moves past it as reading it would; one with escapes is unescaped.
    const std::size_t close = token.find_last_of('"');
    const std::string_view inner = token.substr(1, close > 0 ? close - 1 : 0);
    if (od::raw_json_string taken;
        close > 0 && !std::memchr(inner.data(), '\\', inner.size()) && !fail(v.get_raw_json_string().get(taken)))
      return inner;
    std::string_view s;
    if (fail(v.get_string().get(s))) return std::nullopt;
    return s;
  }
  // The value's JSON text as written (for identities), without trailing blanks.
  std::string_view raw(od::value& v);
  // Moves past the value unread (errors of the document are still seen). A text is left where it
  // is: moving on to the next member passes over it as reading its JSON text would.
  void skip(od::value& v) {
    if (v.raw_json_token().front() == '"') return;
    std::string_view ignored;
    fail(value_json_text(v).get(ignored));
  }
  bool is_null(od::value& v);

  // A key without escapes, read where it lies in the line (no copy); none when it has a backslash.
  static std::string_view plain_key(const od::field& field) {
    const char* start = field.key().raw();
    const char* end = quote_or_backslash(start);
    if (*end == '\\') return {};
    return {start, static_cast<size_t>(end - start)};
  }
  // The first '"' or '\\' from `p` on, eight bytes at a time. The parser has checked the line's
  // strings (a closing quote is there) and the line is padded: reading past the quote is safe.
  static const char* quote_or_backslash(const char* p) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    for (;; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
      // A byte's high bit is set where it is zero; bytes after the first zero can be wrong.
      const std::uint64_t hits = ((q - kOnes) & ~q & kHighs) | ((b - kOnes) & ~b & kHighs);
      if (hits) return p + std::countr_zero(hits) / 8;
    }
  }

  // A number that is not a plain 64-bit integer, or no number.
  std::int64_t other_number(od::value& v);

  // False, ending the record's reading, when `span` (of the line) holds a value the line was
  // parsed without; what is read from a value goes through here first.
  bool whole(std::string_view span) {
    if (!emptied_strings.values || !emptied_strings.within(span)) return true;
    read_emptied = true;
    ok = false;
    return false;
  }

  // For a text its record reads only when of some kinds: whether `v` is a string value the line
  // was parsed without, left unread. One whose reading could fail ends the record's reading: the
  // line is read whole.
  bool deferred(od::value& v) {
    const std::string_view token = v.raw_json_token();
    if (!emptied_strings.values || token.front() != '"') return false;
    const EmptiedValue* e = emptied_strings.within(token);
    if (e && !escapes_read_as_written(e->text)) whole(token);
    return e != nullptr;
  }

  bool fail(simdjson::error_code e) {
    if (e) ok = false;
    return !ok;
  }

  // Hands each member of an object to `each(key, value)` in order until an error; a value of
  // another kind is skipped. True when the value is an object.
  template <class Each>
  bool members(od::value& v, Each&& each) {
    auto object = v.get_object();
    if (object.error() == simdjson::INCORRECT_TYPE) {
      skip(v);
      return false;
    }
    if (fail(object.error())) return false;
    each_member(object.value_unsafe(), each);
    return true;
  }
  template <class Each>
  void each_member(od::object& o, Each&& each) {
    for (auto member : o) {
      if (fail(member.error())) return;
      // Used where it lies: moving the field out of its result costs more than reading it.
      od::field& field = member.value_unsafe();
      std::string_view key = plain_key(field);
      if (!key.data() && fail(field.unescaped_key().get(key))) return;
      each(key, field.value());
      if (!ok) return;
    }
  }
};

// The shape of a message's content that the interpreters look at: a text or a list of blocks. Its
// texts are views into the line and its parser, as the record's are.
struct ContentSummary {
  bool present = false;    // a member that is not null
  bool non_empty = false;  // a non-empty text, list or object, or any other value
  bool is_list = false;
  std::optional<std::string_view> first_text;  // the text, or the "text" of the first text block
  // The first text is a long one the line was parsed without (first_text is none): a record whose
  // rules read it is read again whole.
  bool first_text_emptied = false;
  bool only_tool_results = false;  // a non-empty list of "tool_result" blocks only
  // The last "tool_use" block: whether it has a "name", and that name when it is a text.
  bool last_tool_named = false;
  std::optional<std::string_view> last_tool_name;
};
ContentSummary read_content(FieldReader& r, od::value& v);

}  // namespace dv::monitor

namespace dv::monitor {

// The usage members the agents write, each read by the number rules; absent ones are not present.
// Kept small (a bit per name rather than an optional each): every record holds a few, made anew
// per line.
struct UsageNumbers {
  enum Name {
    input_tokens,
    inputTokens,
    output_tokens,
    outputTokens,
    cache_creation_input_tokens,
    cacheCreationInputTokens,
    cache_read_input_tokens,
    cacheReadInputTokens,
    total_tokens,
    totalTokens,
    prompt_tokens,
    completion_tokens,
    cached_input_tokens,
    kCount
  };
  bool object = false;        // the usage is an object
  std::uint16_t present = 0;  // bit n: values[n] was read
  std::array<std::int64_t, kCount> values{};
  static_assert(kCount <= 16);

  bool has(Name n) const { return (present >> n) & 1; }
  // The first of the names that is present decides; 0 when none is.
  std::int64_t first(std::initializer_list<Name> names) const;
};
// Reads a usage object into `out`, replacing what it held (a value of another kind is skipped and
// leaves `object` false).
void read_usage(FieldReader& r, od::value& v, UsageNumbers& out);

}  // namespace dv::monitor
