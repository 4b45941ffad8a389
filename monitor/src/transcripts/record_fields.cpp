/*
 * Turns JSON values from a simdjson on-demand parse into plain numbers, times, truth values and
 * raw text, and sums up message content and usage counts. The reader's methods ask a value's type
 * first, then pass what they extract to the free conversion helpers. Parse errors go through
 * fail(), and the method then mostly returns a neutral result such as 0, false or nullopt, so that
 * result alone does not tell a failure from an empty value. On-demand values are read forward and
 * once, so unwanted ones are explicitly skipped. Only time_from_text keeps state between calls,
 * per thread.
 */
#include "transcripts/record_fields.hpp"

#include <algorithm>
#include <limits>

namespace dv::monitor {
namespace {

// A text at most this long is kept of a first text block: enough for its first line's title.
constexpr std::size_t kMaxKeptText = 64 * 1024;

}  // namespace

// Objects and arrays are consumed to their closing bracket to find where their text ends. For a
// scalar the raw token is returned, which may carry trailing whitespace; raw() trims it.
simdjson::simdjson_result<std::string_view> value_json_text(od::value& v) {
  od::json_type type;
  if (const auto e = v.type().get(type)) return e;
  if (type == od::json_type::object) {
    od::object o;
    if (const auto e = v.get_object().get(o)) return e;
    return o.raw_json();
  }
  if (type == od::json_type::array) {
    od::array a;
    if (const auto e = v.get_array().get(a)) return e;
    return a.raw_json();
  }
  return v.raw_json_token();
}

// Only the out-of-bounds error means that nothing is left; a readable location or another error
// gives false.
bool at_document_end(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

std::int64_t number_from_signed(std::int64_t v) { return std::max<std::int64_t>(0, v); }

// A value above the signed maximum becomes 0 and is not capped at the maximum.
std::int64_t number_from_unsigned(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(v);
}

// Only whole, non-negative values survive: 3.0 gives 3, while 1.5 and -2.0 give 0. NaN fails both
// range comparisons, so the negated test sends it to 0 as well.
std::int64_t number_from_double(double d) {
  // The range first: converting a value outside it is undefined.
  if (!(d > -9.2e18 && d < 9.2e18) || d != static_cast<double>(static_cast<std::int64_t>(d))) return 0;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(d));
}

// Accepts spaces around an optional sign and 1 to 19 digits, leading zeros counted; anything else
// gives 0, as does a negative number.
std::int64_t number_from_text(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) neg = s.front() == '-', s.remove_prefix(1);
  if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::int64_t n = 0;
  for (char c : s) {
    // Tests before multiplying, so n never overflows. With n at 922337203685477580, a next digit 7
    // passes and gives the maximum, while 8 lowers the limit to 922337203685477579 and returns 0.
    if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return neg ? 0 : n;
}

std::optional<TimeMs> time_from_number(double d) {
  if (!(d > -9e15 && d < 9e15)) return std::nullopt;
  // Larger numbers are taken as milliseconds already, the rest as seconds: 1700000000 becomes
  // 1700000000000. A negative number always counts as seconds; even near -9e15 the product still
  // fits a signed 64-bit integer.
  if (d > 100'000'000'000.0) return static_cast<TimeMs>(d);
  return static_cast<TimeMs>(d * 1000.0);
}

std::optional<TimeMs> time_from_text(std::string_view text) {
  // Records follow each other within the same second: a text that differs from the last zoned one
  // only in its fraction's digits is that second plus its own milliseconds (the fraction's first
  // three digits; later ones are below a millisecond). Text without a zone is local time, whose
  // reading follows the time zone setting: always read in full.
  thread_local std::string last_head, last_tail;  // up to the fraction's digits, after them
  thread_local TimeMs last_second = 0;
  // The fraction's digits from `from` on: their milliseconds and where they end.
  const auto fraction = [&](size_t from, TimeMs& ms) {
    int scale = 100;
    // The scale runs 100, 10, 1, then 0, so "5" gives 500 and "1239" gives 123; later digits are
    // passed over without adding anything.
    for (ms = 0; from < text.size() && text[from] >= '0' && text[from] <= '9'; ++from, scale /= 10)
      ms += (text[from] - '0') * scale;
    return from;
  };
  TimeMs ms = 0;
  // The head ends with the fraction's separator. After a text ending in ":05.250Z", one with the
  // same head ending in ":05.75Z" has the same tail "Z" and gives last_second + 750 without a full
  // parse.
  if (!last_head.empty() && text.starts_with(last_head)) {
    const size_t end = fraction(last_head.size(), ms);
    if (end > last_head.size() && text.substr(end) == last_tail) return last_second + ms;
  }
  const auto t = parse_iso8601(text);
  size_t dot = 0;
  while (dot < text.size() && text[dot] != '.' && text[dot] != ',') ++dot;
  // A failed parse or a text without a fraction leaves the cached second as it was.
  if (!t || dot == text.size()) return t;
  const size_t end = fraction(dot + 1, ms);
  const char zone = end < text.size() ? text[end] : '\0';
  if (end > dot + 1 && (zone == 'Z' || zone == 'z' || zone == '+' || zone == '-')) {
    last_head.assign(text.substr(0, dot + 1));
    last_tail.assign(text.substr(end));
    // The three cached values belong together and change together. Taking off this text's
    // milliseconds leaves the bare second, to which a later hit adds its own.
    last_second = *t - ms;
  }
  return t;
}

std::int64_t FieldReader::other_number(od::value& v) {
  od::json_type type;
  if (fail(v.type().get(type))) return 0;
  if (type == od::json_type::string) {
    std::string_view s;
    // The raw token is checked before the string is decoded; if either step fails, the result is
    // 0.
    return !whole(v.raw_json_token()) || fail(v.get_string().get(s)) ? 0 : number_from_text(s);
  }
  if (type != od::json_type::number) return 0;
  od::number n;
  if (fail(v.get_number().get(n))) return 0;
  switch (n.get_number_type()) {
    case od::number_type::signed_integer:
      return number_from_signed(n.get_int64());
    case od::number_type::unsigned_integer:
      return number_from_unsigned(n.get_uint64());
    default:
      return number_from_double(n.get_double());
  }
}

std::optional<TimeMs> FieldReader::time(od::value& v) {
  od::json_type type;
  if (fail(v.type().get(type))) return std::nullopt;
  if (type == od::json_type::string) {
    std::string_view s;
    if (!whole(v.raw_json_token()) || fail(v.get_string().get(s))) return std::nullopt;
    return time_from_text(s);
  }
  if (type != od::json_type::number) return std::nullopt;
  double d;
  if (fail(v.get_double().get(d))) return std::nullopt;
  return time_from_number(d);
}

bool FieldReader::truthy(od::value& v) {
  od::json_type type;
  if (fail(v.type().get(type))) return false;
  switch (type) {
    case od::json_type::boolean: {
      bool b = false;
      return !fail(v.get_bool().get(b)) && b;
    }
    case od::json_type::number: {
      double d = 0;
      return !fail(v.get_double().get(d)) && d != 0;
    }
    case od::json_type::string: {
      std::string_view s;
      // Any non-empty text but "false", in whatever letter case, counts as true, so "0" does too.
      return whole(v.raw_json_token()) && !fail(v.get_string().get(s)) && !s.empty() && !ci_equal(s, "false");
    }
    case od::json_type::null: {
      bool null = false;
      // The type is judged by the token's start; reading the null checks the whole token and
      // reports a malformed one.
      fail(v.is_null().get(null));
      return false;
    }
    default:
      // An object or a list is set; its content is skipped.
      std::string_view ignored;
      fail(value_json_text(v).get(ignored));
      return true;
  }
}

std::string_view FieldReader::raw(od::value& v) {
  std::string_view s;
  if (fail(value_json_text(v).get(s)) || !whole(s)) return {};
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A value of another type is left unread, so the caller can still read it; a null is consumed.
bool FieldReader::is_null(od::value& v) {
  od::json_type type;
  if (fail(v.type().get(type))) return false;
  if (type != od::json_type::null) return false;
  bool null = false;
  fail(v.is_null().get(null));
  return null;
}

// On a failure the summary comes back as far as it was filled, so the caller has to check the
// reader's state before relying on it.
ContentSummary read_content(FieldReader& r, od::value& v) {
  ContentSummary c;
  od::json_type type;
  if (r.fail(v.type().get(type))) return c;
  if (type == od::json_type::null) {
    r.is_null(v);
    return c;
  }
  c.present = true;
  // Asked before the string branch, so that a deferred value is not taken for an empty string: it
  // counts as non-empty, and first_text stays unset.
  if (r.deferred(v)) {
    c.non_empty = c.first_text_emptied = true;
    return c;
  }
  if (type == od::json_type::string) {
    std::string_view s;
    if (!r.whole(v.raw_json_token()) || r.fail(v.get_string().get(s))) return c;
    c.non_empty = !s.empty();
    c.first_text.emplace(s.substr(0, kMaxKeptText));
    return c;
  }
  if (type == od::json_type::object) {
    // Something besides braces and whitespace must be there: "{ }" is empty, {"a":1} is not.
    c.non_empty = r.raw(v).find_first_not_of("{} \t\r\n") != std::string_view::npos;
    return c;
  }
  if (type != od::json_type::array) {
    r.skip(v);
    c.non_empty = true;
    return c;
  }
  c.is_list = true;
  od::array list;
  if (r.fail(v.get_array().get(list))) return c;
  bool all_results = true, first_text_seen = false;
  size_t count = 0;
  for (auto element : list) {
    if (r.fail(element.error())) return c;
    od::value& el = element.value_unsafe();
    ++count;
    std::optional<std::string_view> kind, text, name;
    // The fields are gathered first and judged after the whole block is read, because "type" may
    // come after "text" or "name".
    bool has_name = false, text_emptied = false;
    Match k = Match::none, t = Match::none, nm = Match::none;
    const bool is_block = r.members(el, [&](std::string_view key, od::value& fv) {
      if (take(k, key, "type"))
        kind = r.text(fv);
      else if (take(t, key, "text"))
        text_emptied = r.deferred(fv), text = text_emptied ? std::nullopt : r.text(fv);
      else if (take(nm, key, "name"))
        has_name = true, name = r.text(fv);
      else
        r.skip(fv);
    });
    // members() also gives false for an element that is no object, so ok is what separates a parse
    // failure from a plain element.
    if (!r.ok) return c;
    if (!is_block) {
      all_results = false;
      continue;
    }
    const std::string_view type_text = kind.value_or("");
    if (!ci_equal(type_text, "tool_result")) all_results = false;
    if (!first_text_seen && (ci_equal(type_text, "text") || ci_equal(type_text, "input_text"))) {
      first_text_seen = true;
      c.first_text_emptied = text_emptied;
      if (text) c.first_text.emplace(text->substr(0, kMaxKeptText));
    }
    if (ci_equal(type_text, "tool_use")) {
      // Each tool_use block overwrites the one before, so the last one wins. The flag tells a
      // missing name from one that is there but gave no text.
      c.last_tool_named = has_name;
      c.last_tool_name = name;
    }
  }
  c.non_empty = count > 0;
  // all_results starts out true, so without the count an empty list would pass as tool results
  // only.
  c.only_tool_results = count > 0 && all_results;
  return c;
}

// The order of the names is their priority: the first one present decides, even when its value is
// 0.
std::int64_t UsageNumbers::first(std::initializer_list<Name> names) const {
  for (Name n : names)
    if (has(n)) return values[n];
  return 0;
}

void read_usage(FieldReader& r, od::value& v, UsageNumbers& out) {
  // A name's position here is its index in values and its bit in present, so the order must match
  // the Name constants that callers pass.
  static constexpr std::string_view kNames[UsageNumbers::kCount] = {"input_tokens",
                                                                    "inputTokens",
                                                                    "output_tokens",
                                                                    "outputTokens",
                                                                    "cache_creation_input_tokens",
                                                                    "cacheCreationInputTokens",
                                                                    "cache_read_input_tokens",
                                                                    "cacheReadInputTokens",
                                                                    "total_tokens",
                                                                    "totalTokens",
                                                                    "prompt_tokens",
                                                                    "completion_tokens",
                                                                    "cached_input_tokens"};
  // The names of each length: a key is compared with those alone (no two differ only in letter case).
  struct SameLength {
    int count = 0;
    std::array<int, UsageNumbers::kCount> names{};
  };
  static constexpr std::size_t kLongest = 27;
  static constexpr auto kByLength = [] {
    std::array<SameLength, kLongest + 1> t{};
    for (int n = 0; n < UsageNumbers::kCount; ++n) {
      // The table is built at compile time, where reaching this throw stops the build; otherwise a
      // longer name would index past the table.
      if (kNames[n].size() > kLongest) throw "a usage name is longer than kLongest";
      SameLength& s = t[kNames[n].size()];
      s.names[static_cast<std::size_t>(s.count++)] = n;
    }
    return t;
  }();
  std::array<Match, UsageNumbers::kCount> how{};
  // Only the presence bits are reset; values may still hold numbers from an earlier read, so a
  // value counts only when its bit is set.
  out.present = 0;
  out.object = r.members(v, [&](std::string_view key, od::value& fv) {
    int slot = -1;
    if (key.size() <= kLongest) {
      // A 13-byte key, for example, is compared with output_tokens and prompt_tokens alone.
      const SameLength& same = kByLength[key.size()];
      for (int i = 0; i < same.count; ++i) {
        const int n = same.names[static_cast<std::size_t>(i)];
        if (take(how[static_cast<std::size_t>(n)], key, kNames[n])) slot = n;
      }
    }
    if (slot >= 0) {
      out.values[static_cast<size_t>(slot)] = r.number(fv);
      out.present = static_cast<std::uint16_t>(out.present | (1u << slot));
    } else
      r.skip(fv);
  });
}

}  // namespace dv::monitor
