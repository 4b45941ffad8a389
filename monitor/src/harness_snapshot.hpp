#pragma once
// What each agent source gives a 1-second pass of the main loop, and the sources the main loop
// samples itself (Claude Code, ZCode, DeepSeek, Trae); Codex and WorkBuddy come through daily.json.
#include <array>
#include <cstdint>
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
  std::int64_t daily_new = 0;       // Codex only
  OrderedJson tasks = OrderedJson::array();  // up to 4 task objects in slot order
};

class HarnessSources {
 public:
  virtual ~HarnessSources() = default;
  // One sample of "claude", "zcode", "deepseek" or "trae".
  virtual HarnessSnapshot snapshot(std::string_view id) = 0;
  // The health live.json shows under "sources" for that id.
  virtual SourceHealth health(std::string_view id) = 0;
};

// The sources as they read on a machine without those desktop apps: empty slots, no tokens, the
// apps' own "not available" health for the two sources that report one each pass.
class AbsentAgentSources final : public HarnessSources {
 public:
  HarnessSnapshot snapshot(std::string_view) override { return {}; }
  SourceHealth health(std::string_view id) override {
    if (id == "zcode") return {false, "ZCode 桌面任务索引不可用"};
    if (id == "deepseek") return {false, "DeepSeek 桌面插件未连接"};
    return {};
  }
};

}  // namespace dv::monitor
