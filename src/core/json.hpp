#pragma once
#include <nlohmann/json.hpp>

namespace dv {
// Objects keep their keys in insertion order: replies, events and files keep the key order the
// program writes them in.
using Json = nlohmann::ordered_json;
using OrderedJson = Json;
}  // namespace dv
