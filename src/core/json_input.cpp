#include "core/json_input.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dv {

std::size_t json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // Skip the string: to the next quote that no backslash escapes.
      for (;;) {
        const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!q) return deepest;
        size_t backslashes = 0;
        while (q - backslashes > p && q[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
        p = q + 1;
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

InputJson parse_input_json(std::string_view text, std::string* error, std::size_t max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (json_depth(text, max_depth) > max_depth) {
    if (error) *error = "JSON nested deeper than " + std::to_string(max_depth) + " levels";
    return InputJson(InputJson::value_t::discarded);
  }
  if (!error) return InputJson::parse(text, nullptr, false);
  try {
    return InputJson::parse(text);
  } catch (const InputJson::exception& e) {
    *error = e.what();
    return InputJson(InputJson::value_t::discarded);
  }
}

namespace {

// The members of one object being read, in the order written, with an index of their names: open
// addressing over member positions, so that a name costs no allocation of its own. Small objects
// are scanned instead.
class MemberList {
 public:
  // The position of `name`, added at the end when new; the second member says whether it was new.
  std::pair<std::size_t, bool> find_or_add(std::string& name) {
    if (members_.size() < kScanned) {
      for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].first == name) return {i, false};
      return add(name);
    }
    if ((members_.size() + 1) * 2 > slots_.size()) rehash();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        slots_[at] = static_cast<std::uint32_t>(members_.size() + 1);
        return add(name);
      }
      if (members_[slots_[at] - 1].first == name) return {slots_[at] - 1, false};
    }
  }
  Json& value(std::size_t position) { return members_[position].second; }

  Json into_object() {
    Json object(Json::value_t::object);
    // The order-keeping map is a vector underneath: filled in order, without its own lookups.
    auto& out = static_cast<std::vector<std::pair<const std::string, Json>>&>(object.get_ref<Json::object_t&>());
    out.reserve(members_.size());
    for (auto& [name, value] : members_) out.emplace_back(std::move(name), std::move(value));
    return object;
  }

 private:
  static constexpr std::size_t kScanned = 8;
  static std::size_t hash(const std::string& name) { return std::hash<std::string>{}(name); }

  std::pair<std::size_t, bool> add(std::string& name) {
    members_.emplace_back(std::move(name), nullptr);
    return {members_.size() - 1, true};
  }
  void rehash() {
    slots_.assign(std::max<std::size_t>(32, slots_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      std::size_t at = hash(members_[i].first) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::vector<std::pair<std::string, Json>> members_;
  std::vector<std::uint32_t> slots_;  // 0 empty, else a member's position + 1
};

// Builds the document from the reader's events: members gather in a MemberList and become the
// order-keeping object once it closes, in one pass.
class OrderedBuilder {
 public:
  OrderedBuilder(DuplicateKeys duplicates, std::size_t max_depth) : duplicates_(duplicates), max_depth_(max_depth) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool b) { return place(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return place(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return place(Json(n)); }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return place(Json(n)); }
  bool string(Json::string_t& s) { return place(Json(std::move(s))); }
  bool binary(Json::binary_t& b) { return place(Json::binary(std::move(b))); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(Json::string_t& name) {
    Frame& f = open_.back();
    const auto [position, added] = f.members.find_or_add(name);
    if (!added && duplicates_ == DuplicateKeys::refuse) return false;
    f.slot = position;
    return true;
  }
  bool end_object() {
    Json object = open_.back().members.into_object();
    open_.pop_back();
    return place(std::move(object));
  }
  bool end_array() {
    Json array(Json::value_t::array);
    array.get_ref<Json::array_t&>() = std::move(open_.back().items);
    open_.pop_back();
    return place(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json take() { return std::move(root_); }

 private:
  struct Frame {
    bool object;
    MemberList members;
    std::size_t slot = 0;  // the member the next value goes to
    Json::array_t items;
  };

  bool open(bool object) {
    if (open_.size() >= max_depth_) return false;
    open_.push_back(Frame{object, {}, 0, {}});
    return true;
  }
  bool place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Frame& f = open_.back(); f.object) {
      f.members.value(f.slot) = std::move(value);
    } else {
      f.items.push_back(std::move(value));
    }
    return true;
  }

  DuplicateKeys duplicates_;
  std::size_t max_depth_;
  std::vector<Frame> open_;
  Json root_;
};

}  // namespace

Json parse_bounded_json(std::string_view text, DuplicateKeys duplicates, std::size_t max_depth) {
  OrderedBuilder builder(duplicates, max_depth);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Json(Json::value_t::discarded);
  return builder.take();
}

}  // namespace dv
