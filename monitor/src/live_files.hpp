#pragma once
// live.json (the main loop's state of each 1-second pass) and harness_history.json (today's
// tokens of each agent, one member per local day, kept for ever).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/json.hpp"
#include "monitor_contract/harness_files.hpp"
#include "harness_snapshot.hpp"
#include "monitor_log.hpp"

namespace dv::monitor {

using HarnessTokens = std::array<std::int64_t, kHarnesses.size()>;  // in harness order

struct LiveStatus {
  std::map<std::string, SourceHealth> sources;  // claude, trae, zcode, deepseek
  std::string mode;
  std::string harness;  // the display source; "" when nothing is followed, "off" in mode off
  int layer = -1;
  bool mapped = true;
  std::array<int, 4> states{3, 3, 3, 3};
  int win = 0;
  OrderedJson tasks = OrderedJson::array();
  HarnessTokens tokens{};
  std::int64_t codex_new = 0;
  std::string banner;
  std::string updated;
};

OrderedJson live_status_json(const LiveStatus& live);

// Sets today's member of harness_history.json to the tokens and their sum, keeping every other
// member. A file that does not parse as an object is renamed aside
// ("harness_history.json.corrupt-<epoch>", logged) instead of being replaced by a shorter one.
void update_harness_history(const std::filesystem::path& file, const std::string& today, const HarnessTokens& tokens,
                            std::int64_t now_epoch, const MonitorLog& log);

}  // namespace dv::monitor
