#pragma once
// live.json (the main loop's state of each 1-second pass) and harness_history.json (today's
// tokens of each agent, one member per local day, kept for ever).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/monitor_log.hpp"
#include "common/paced_file.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "monitor_contract/harness_files.hpp"
#include "platform/file_stamp.hpp"
#include "sources/harness_snapshot.hpp"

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

// harness_history.json as the main loop keeps it: today's member set to the tokens and their sum,
// every other member kept. The file is read again only when someone else changed it, and written
// only when its bytes would change, at most once per PacedFile::kSpacing (5 s) while today's tokens
// grow, at once on a new day (PacedFile). A file that does not parse as an object, or is larger than any
// history (kMaxBytes), is renamed aside ("harness_history.json.corrupt-<epoch>", logged) instead
// of being replaced by a shorter one; one that cannot be set aside is never written over.
class HarnessHistoryFile {
 public:
  static constexpr std::size_t kMaxBytes = 16u << 20;
  HarnessHistoryFile(std::filesystem::path file, const MonitorLog& log, Clock& clock)
      : file_(std::move(file)), log_(log), paced_(file_, clock) {}
  void update(const std::string& today, const HarnessTokens& tokens, std::int64_t now_epoch);

 private:
  bool load(std::int64_t now_epoch);
  std::filesystem::path file_;
  const MonitorLog& log_;
  // The days in the file's order, each with its value's JSON text as the file holds it.
  std::vector<std::pair<std::string, std::string>> days_;
  std::optional<platform::FileStamp> known_;  // the file as this loop last read or wrote it
  std::string today_;                         // the day of the last update
  PacedFile paced_;
};

// The members of a JSON object in their order, each with its value's JSON text; none when the text
// is not one JSON object.
std::optional<std::vector<std::pair<std::string, std::string>>> object_members(std::string_view text);

}  // namespace dv::monitor
