/*
 * Translates between the two harness files and checked values, passing words through
 * normalized_word before comparing them. Reading is lenient: a bad mode becomes "codex" and a bad
 * map member is left out. Building a map is strict and throws at the first fault, so nothing is
 * returned for a partly valid one.
 */
#include "monitor_contract/harness_files.hpp"

#include <algorithm>
#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/json_input.hpp"
#include "core/text_file.hpp"

namespace dv::monitor {
namespace {

// A layer key as its canonical decimal text 0..31. Like an unsigned 8-bit read, a leading "+" is
// accepted by the number reading, but the round trip then refuses it.
bool valid_layer_key(const std::string& key) {
  if (key.empty() || key.size() > 2 ||
      !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int n = std::stoi(key);
  // Writing the number back refuses leading zeros: "07" gives "7", which differs from the key.
  return n <= 31 && std::to_string(n) == key;
}

}  // namespace

std::string monitor_mode(const MonitorPaths& paths) {
  const auto text = read_text_file(paths.mode_file(), kMostWordFileBytes);
  // The word is not checked here, so an unknown mode comes back as it stands, unlike from
  // read_harness_mode.
  return text ? normalized_word(*text) : std::string();
}

std::string parse_harness_mode(std::string_view text) {
  const std::string word = normalized_word(text);
  if (word == "auto" || word == "off" || is_harness_id(word)) return word;
  return "codex";
}

std::string read_harness_mode(const MonitorPaths& paths) {
  const auto text = read_text_file(paths.mode_file(), kMostWordFileBytes);
  return text ? parse_harness_mode(*text) : "codex";
}

std::pair<std::string, bool> normalise_mode(std::string_view mode) {
  auto m = normalized_word(mode);
  const bool known = std::find(kMonitorModes.begin(), kMonitorModes.end(), m) != kMonitorModes.end();
  return {std::move(m), known};
}

void write_harness_mode(const MonitorPaths& paths, std::string_view mode) {
  std::filesystem::create_directories(paths.root);
  write_file_atomic(paths.mode_file(), mode);
}

HarnessMap parse_harness_map(std::string_view text) {
  HarnessMap map;
  const InputJson j = parse_input_json(text);
  // Text that does not parse gives no object either, so it ends here with an empty map.
  if (!j.is_object()) return map;
  const auto it = j.find("mapping");
  if (it == j.end() || !it->is_object()) return map;
  for (const auto& [layer, value] : it->items()) {
    // A faulty value drops only its own member. The layer key is taken unchecked; valid_layer_key
    // is applied when a map is built.
    if (!value.is_string()) continue;
    const std::string id = normalized_word(value.get<std::string>());
    if (is_harness_id(id)) map[layer] = id;
  }
  return map;
}

std::string build_harness_map_json(const std::map<std::string, std::string>& mapping) {
  if (mapping.empty()) throw HarnessMapError("层映射尚未就绪");
  // Layers 0 to 31 make 32 keys at most. The count is tested first, so an oversized map is
  // reported as such and not by its first bad key.
  if (mapping.size() > 32) throw HarnessMapError("层映射数量超过上限");
  Json layers = Json::object();
  for (const auto& [key, value] : mapping) {
    if (!valid_layer_key(key)) throw HarnessMapError("层号必须是 0 到 31 的十进制整数");
    auto agent = normalized_word(value);
    if (!is_harness_id(agent)) throw HarnessMapError("未知的 harness：" + agent);
    layers[key] = std::move(agent);
  }
  return Json{{"mapping", std::move(layers)}}.dump();
}

}  // namespace dv::monitor
