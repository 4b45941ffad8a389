#pragma once
// The Z Code desktop app: its pinned tasks from the desktop's task index, their states and today's
// tokens from the agent database it shares with the command-line tool. Both databases are read
// read-only, every value bound as a parameter.
#include <filesystem>
#include <optional>

#include "core/clock.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/process_view.hpp"

namespace dv::monitor {

inline constexpr std::string_view kZcodeIndexMissing = "ZCode 桌面任务索引不可用";
inline constexpr std::string_view kZcodeNoPinColumn = "ZCode 任务索引缺少置顶字段";

// The processes of the Z Code desktop app.
inline constexpr std::string_view kZcodeProcessNames[] = {"ZCode", "Zhipu", "CodeGeeX"};

// A task id as the index may hold it: 1 to 128 letters, digits, ".", "_", ":" or "-".
bool is_zcode_task_id(std::string_view id);

class ZcodeSource {
 public:
  // home: the user's profile folder (".zcode/v2/tasks-index.sqlite", ".zcode/cli/db/db.sqlite").
  ZcodeSource(std::filesystem::path home, ProcessView& processes, Clock& clock);

  HarnessSnapshot snapshot(WallTime now);
  bool app_running();

 private:
  std::filesystem::path index_, agent_db_;
  ProcessView& processes_;
  Clock& clock_;
  std::optional<std::pair<SteadyTime, HarnessSnapshot>> cached_;
};

}  // namespace dv::monitor
