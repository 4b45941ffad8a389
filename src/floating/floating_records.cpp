/*
 * Converts the floating records to and from JSON. The readers go through Members, which accepts a
 * record as an object by key or as an array by position, so the index beside each key is part of
 * the format. The first unsuitable member ends the reading with a RecordError. The writers produce
 * the object form with null for an empty optional, which the readers take back as empty.
 */
#include "floating/floating_records.hpp"

#include "core/json_strict.hpp"

namespace dv::floating {
namespace {

// The members of one record, by key in object form and by position in array form.
class Members {
 public:
  // An array must hold from `fewest` to `most` elements.
  Members(const Json& value, std::string_view record, std::size_t fewest, std::size_t most) : value_(value) {
    // Only the array form has its length checked; unknown keys of an object are ignored.
    if (value.is_array()) {
      if (value.size() < fewest || value.size() > most) {
        // Nine elements for a FloatingConfig give "invalid length 9, expected at most 8 elements
        // for FloatingConfig".
        const std::string expected = fewest == most ? std::to_string(most) : "at most " + std::to_string(most);
        throw RecordError("invalid length " + std::to_string(value.size()) + ", expected " + expected +
                          " elements for " + std::string(record));
      }
    } else if (!value.is_object()) {
      throw RecordError("invalid type: expected " + std::string(record) + " as an object or an array");
    }
  }

  // The member, or nullptr when absent.
  const Json* find(std::size_t index, const char* key) const {
    // A short array reads as if its last members were absent: [true, false] sets the first two
    // flags of a FloatingConfig and leaves the rest at their defaults.
    if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }

  const Json& required(std::size_t index, const char* key) const {
    const Json* v = find(index, key);
    if (!v) throw RecordError(std::string("missing field `") + key + "`");
    return *v;
  }

  // Only an absent flag takes the default. An explicit null is a wrong type here, unlike in
  // optional_number.
  bool flag(std::size_t index, const char* key, bool absent) const {
    const Json* v = find(index, key);
    if (!v) return absent;
    if (!v->is_boolean()) wrong_type(key, "a boolean");
    return v->get<bool>();
  }

  double number(std::size_t index, const char* key) const {
    const Json& v = required(index, key);
    if (!v.is_number()) wrong_type(key, "a number");
    return v.get<double>();
  }

  // Absent and null both mean no value, so the null that to_json writes for an empty optional
  // reads back as empty.
  std::optional<double> optional_number(std::size_t index, const char* key) const {
    const Json* v = find(index, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) wrong_type(key, "a number or null");
    return v->get<double>();
  }

  std::optional<std::string> optional_text(const Json& v, const char* key) const {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) wrong_type(key, "a string or null");
    return v.get<std::string>();
  }

  std::uint64_t unsigned_integer(std::size_t index, const char* key) const {
    const Json& v = required(index, key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A non-negative value may also be held as a signed integer, so that form is accepted too.
    // Negative numbers and fractions fall through to the error.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    // Does not return, so the function needs no value after it.
    wrong_type(key, "an integer from 0 to 18446744073709551615");
  }

  [[noreturn]] static void wrong_type(const char* key, const char* expected) {
    throw RecordError(std::string("invalid type for `") + key + "`, expected " + expected);
  }

 private:
  // A reference, not a copy: a Members must not outlive the JSON it reads. The readers below keep
  // theirs within one call.
  const Json& value_;
};

Json optional_json(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

FloatingConfig read_floating_config(const Json& value) {
  const Members m(value, "FloatingConfig", 0, 8);
  FloatingConfig c;
  c.always_on_top = m.flag(0, "alwaysOnTop", true);
  c.click_through = m.flag(1, "clickThrough", false);
  c.show_tokens = m.flag(2, "showTokens", true);
  c.show_states = m.flag(3, "showStates", true);
  c.collapsed = m.flag(4, "collapsed", false);
  c.x = m.optional_number(5, "x");
  c.y = m.optional_number(6, "y");
  // A placement that is present but malformed throws and so rejects the whole config; only an
  // absent or null one means none.
  if (const Json* p = m.find(7, "placement"); p && !p->is_null()) c.placement = read_capsule_placement(*p);
  return c;
}

CapsulePlacement read_capsule_placement(const Json& value) {
  const Members m(value, "CapsulePlacement", 3, 3);
  CapsulePlacement p;
  p.x = m.number(0, "x");
  p.y = m.number(1, "y");
  // The object form may leave the edge out, while the array form needs three elements and gives
  // null for none. The text is not compared with the edge names here; placement_within_limits does
  // that.
  if (const Json* edge = m.find(2, "edge")) p.edge = m.optional_text(*edge, "edge");
  return p;
}

FloatingRect read_floating_rect(const Json& value) {
  const Members m(value, "FloatingRect", 4, 4);
  // Braced initialisers run left to right, so with several bad members the error names the first
  // in this order. The ranges are left to frame_within_limits.
  return {m.number(0, "x"), m.number(1, "y"), m.number(2, "width"), m.number(3, "height")};
}

FloatingDetailRequest read_detail_request(const Json& value) {
  const Members m(value, "FloatingDetailRequest", 3, 3);
  FloatingDetailRequest r;
  r.revision = m.unsigned_integer(0, "revision");
  // The nested frame may be an object or an array, whichever form the outer request has.
  r.frame = read_floating_rect(m.required(1, "frame"));
  // The view may be any JSON, null included, and is kept unexamined for the card page, but the
  // member must be present.
  r.view = m.required(2, "view");
  return r;
}

Json to_json(const CapsulePlacement& p) {
  return Json{{"x", p.x}, {"y", p.y}, {"edge", p.edge ? Json(*p.edge) : Json(nullptr)}};
}

Json to_json(const FloatingRect& r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// Writes all eight members, so the result reads back as the same record without falling back on
// defaults.
Json to_json(const FloatingConfig& c) {
  return Json{{"alwaysOnTop", c.always_on_top}, {"clickThrough", c.click_through},
              {"showTokens", c.show_tokens},    {"showStates", c.show_states},
              {"collapsed", c.collapsed},       {"x", optional_json(c.x)},
              {"y", optional_json(c.y)},        {"placement", c.placement ? to_json(*c.placement) : Json(nullptr)}};
}

Json to_json(const FloatingDetailRequest& r) {
  return Json{{"revision", r.revision}, {"frame", to_json(r.frame)}, {"view", r.view}};
}

Json to_json(const FloatingEnvironment& e) {
  Json monitors = Json::array();
  for (const auto& m : e.monitors) monitors.push_back(Json{{"area", to_json(m.area)}, {"scale", m.scale}});
  return Json{{"cursor", Json{{"x", e.cursor_x}, {"y", e.cursor_y}}},
              {"monitors", std::move(monitors)},
              {"placement", e.placement ? to_json(*e.placement) : Json(nullptr)},
              {"window", to_json(e.window)},
              {"scale", e.scale}};
}

// An empty result makes load_floating_config use the defaults.
std::optional<Json> parse_strict(std::string_view text) {
  // The JSON reader skips a byte-order mark; the file's rules refuse it, and a repeated key.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  return parse_json_strict(text);
}

std::string config_file_text(const FloatingConfig& config) { return to_json(config).dump(2); }

}  // namespace dv::floating
