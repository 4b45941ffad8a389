#pragma once
// The six monitored agents, in the order of every iteration over them, with their labels.
#include <array>
#include <optional>
#include <string_view>

namespace dv::monitor {

struct Harness {
  std::string_view id;
  std::string_view label;
};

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

}  // namespace dv::monitor
