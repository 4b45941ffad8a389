/*
 * Turns loosely typed JSON members into the flags, texts, counts and times that record handling
 * needs. Name lookups go through ci_get, which yields a pointer into the given object or null, and
 * the other readers map an absent or wrongly typed member to a neutral result. Nothing is
 * remembered between calls, so a returned pointer into a record lasts only as long as that record.
 */
#include "transcript_values.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace dv::monitor {
namespace {

// Gives member() something with static lifetime to refer to, so lookups can be chained: a missing
// member is a null value, and looking up a name in that gives null again.
const Json kNull;

}  // namespace

// Lists and objects count as set even when empty, and so does the text "0"; only "" and "false" in
// any letter case are unset texts.
bool truthy(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  if (v->is_number_float()) return v->get<double>() != 0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty() && !ci_equal(v->get_ref<const std::string&>(), "false");
  return !v->is_null();
}

const Json& member(const Json& obj, std::string_view name) {
  const Json* v = ci_get(obj, name);
  return v ? *v : kNull;
}

bool type_is(const Json& obj, std::string_view want) {
  const Json* t = ci_get(obj, "type");
  return t && t->is_string() && ci_equal(t->get_ref<const std::string&>(), want);
}

std::optional<TimeMs> record_time(const Json& rec) { return transcript_time(ci_get(rec, "timestamp")); }

const Json* first_text(const Json& content) {
  if (content.is_string()) return &content;
  if (!content.is_array()) return nullptr;
  for (const auto& el : content) {
    // The first element of a text type decides: if its "text" is missing or not a string the
    // result is null, even when a later element has one.
    if (el.is_object() && (type_is(el, "text") || type_is(el, "input_text"))) {
      const Json* t = ci_get(el, "text");
      return t && t->is_string() ? t : nullptr;
    }
  }
  return nullptr;
}

bool is_interrupt(const Json& content) {
  const Json* t = first_text(content);
  return t && t->get_ref<const std::string&>().starts_with("[Request interrupted");
}

bool only_tool_results(const Json& content) {
  // The empty list is ruled out first because all_of is true for an empty range.
  if (!content.is_array() || content.empty()) return false;
  return std::all_of(content.begin(), content.end(),
                     [](const Json& el) { return el.is_object() && type_is(el, "tool_result"); });
}

bool non_empty_content(const Json& content) {
  if (content.is_string()) return !content.get_ref<const std::string&>().empty();
  if (content.is_array() || content.is_object()) return !content.empty();
  return !content.is_null();
}

bool ci_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const Json* ci_get(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  // The exact lookup comes first; only when it fails are all keys scanned, and the first one that
  // matches in iteration order is taken.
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
    // Only an absent name moves on to the next. A present null decides too: for {"a": null, "b":
    // 5} and the names a, b the result is 0.
    if (!v) continue;
    if (v->is_number_integer()) {
      if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return 0;
      return std::max<std::int64_t>(0, v->get<std::int64_t>());
    }
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(d));
      return 0;
    }
    if (v->is_string()) {
      std::string_view s = v->get_ref<const std::string&>();
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      bool neg = false;
      if (!s.empty() && (s.front() == '-' || s.front() == '+')) neg = s.front() == '-', s.remove_prefix(1);
      // The largest 64-bit value has 19 digits, so a longer text gives 0, even one padded with
      // leading zeros.
      if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
      std::int64_t n = 0;
      for (char c : s) {
        // Tests before multiplying, so n cannot overflow: at n = 922337203685477580 a next digit 7
        // still fits, while 8 lowers the limit to 922337203685477579 and gives 0.
        if (n > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
        n = n * 10 + (c - '0');
      }
      return neg ? 0 : n;
    }
    return 0;
  }
  return 0;
}

std::optional<TimeMs> transcript_time(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number() && !v->is_boolean()) {
    const double d = v->get<double>();
    // Also rejects NaN, and keeps the seconds branch in 64 bits: -9e15 * 1000 is -9e18.
    if (!(d > -9e15 && d < 9e15)) return std::nullopt;
    // 1700000000000 is taken as milliseconds unchanged, 1700000000 as seconds and becomes
    // 1700000000000.
    if (d > 100'000'000'000.0) return static_cast<TimeMs>(d);
    return static_cast<TimeMs>(d * 1000.0);
  }
  if (v->is_string()) return parse_iso8601(v->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace dv::monitor
