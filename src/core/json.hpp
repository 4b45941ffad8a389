#pragma once
#include <nlohmann/json.hpp>

namespace dv {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace dv
