#pragma once
// The agents the monitor watches and the two files that say which one it shows:
// "harness_mode.txt" (the monitoring mode) and "harness_map.json" (keyboard layer -> agent).
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {

struct Harness {
  std::string_view id;
  std::string_view label;
};

// The six monitored agents, in the order of every iteration over them, with their labels.
inline constexpr std::array<Harness, 6> kHarnesses{{
    {"codex", "Codex"},
    {"workbuddy", "WorkBuddy"},
    {"claude", "Claude Code"},
    {"zcode", "ZCode"},
    {"deepseek", "DeepSeek Harness"},
    {"trae", "Trae Agent"},
}};

constexpr bool is_harness_id(std::string_view id) {
  for (const auto& h : kHarnesses)
    if (h.id == id) return true;
  return false;
}

// The label of a harness id; nullopt for anything else ("", "off", "auto").
constexpr std::optional<std::string_view> harness_label(std::string_view id) {
  for (const auto& h : kHarnesses)
    if (h.id == id) return h.label;
  return std::nullopt;
}

// The modes the desktop program may set, in the order its rejection text lists them.
inline constexpr std::array<std::string_view, 8> kMonitorModes = {"auto",  "codex",    "workbuddy", "claude",
                                                                  "zcode", "deepseek", "trae",      "off"};

// harness_mode.txt as the lifecycle reads it: trimmed, without BOM, lower-cased; "" when missing or
// unreadable. Only "off" counts there.
std::string monitor_mode(const MonitorPaths& paths);
// The mode a text of harness_mode.txt names: "auto", "off" or a harness id; "codex" otherwise.
std::string parse_harness_mode(std::string_view text);
// The mode the monitor follows: parse_harness_mode of the file, "codex" when it is missing.
std::string read_harness_mode(const MonitorPaths& paths);
// Trimmed and lower-cased; the second member is false for a text outside kMonitorModes.
std::pair<std::string, bool> normalise_mode(std::string_view mode);
// Writes the (already normalised) mode as the file's whole content; throws on failure. Through a
// temporary file rather than in place, so that the monitor, reading it every 2 s, never finds it
// empty or half written (which it would take for "codex").
void write_harness_mode(const MonitorPaths& paths, std::string_view mode);

using HarnessMap = std::map<std::string, std::string>;  // layer in decimal -> harness id

// The "mapping" members whose values (trimmed, lower-cased) are harness ids; empty on any fault.
HarnessMap parse_harness_map(std::string_view json_text);

// Why a layer map cannot be written; what() is the text for the user.
struct HarnessMapError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// The compact text of "harness_map.json" for a map from layer text to harness id (keys kept in
// text order). Throws HarnessMapError for the first fault in that order.
std::string build_harness_map_json(const std::map<std::string, std::string>& mapping);

}  // namespace dv::monitor
