#include "core/json_input.hpp"

#include <cstring>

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

Json parse_bounded_json(std::string_view text, const Json::parser_callback_t& watch) {
  if (json_depth(text, kMaxInputDepth) > kMaxInputDepth) return Json(Json::value_t::discarded);
  return Json::parse(text, watch, false);
}

}  // namespace dv
