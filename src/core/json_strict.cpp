#include "core/json_strict.hpp"

#include <set>
#include <string>
#include <vector>

namespace dv {
namespace {

struct Rejected {};

}  // namespace

std::optional<Json> parse_json_strict(std::string_view text, std::size_t max_depth) {
  // One set of keys per open object; arrays hold an empty slot so the stack follows the nesting.
  std::vector<std::optional<std::set<std::string>>> open;
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (open.size() >= max_depth) throw Rejected{};
        if (event == Json::parse_event_t::object_start)
          open.emplace_back(std::set<std::string>{});
        else
          open.emplace_back(std::nullopt);
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        if (open.empty() || !open.back() || !open.back()->insert(parsed.get<std::string>()).second) throw Rejected{};
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const Rejected&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace dv
