#pragma once
// What each agent source gives a 1-second pass of the main loop, and the sources the main loop
// samples itself (Claude Code, ZCode, DeepSeek, Trae); Codex and WorkBuddy come through daily.json.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace dv::monitor {

struct SourceHealth {
  bool ok = true;
  std::string error;
};

struct HarnessSnapshot {
  std::array<int, 4> states{3, 3, 3, 3};
  int win = 0;
  std::int64_t daily = 0;
  std::int64_t daily_new = 0;                // Codex only
  OrderedJson tasks = OrderedJson::array();  // up to 4 task objects in slot order
  bool running = false;                      // Claude Code: the desktop app runs
  std::optional<SourceHealth> health;        // Z Code, DeepSeek: the reading's own health
  std::string mode;                          // Trae: the page's mode
};

class HarnessSources {
 public:
  virtual ~HarnessSources() = default;
  // One sample of "claude", "zcode", "deepseek" or "trae".
  virtual HarnessSnapshot snapshot(std::string_view id) = 0;
  // The health live.json shows under "sources" for that id.
  virtual SourceHealth health(std::string_view id) = 0;
};

}  // namespace dv::monitor
