#pragma once
// WorkBuddy's pinned conversations: from its sidebar snapshot (or the older page storage), its
// conversation transcripts and its task index, all under ~/.workbuddy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sources/codex_source.hpp"
#include "sources/task_index.hpp"
#include "transcripts/task_detail.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {

struct WorkBuddySnapshot {
  std::vector<std::string> pinned;
  std::map<std::string, std::string> status;  // id -> the app's status text
  std::map<std::string, std::string> titles;
  std::string source;  // "sidebar-snapshot", "snapshot-unavailable", "" for the legacy store
};

struct WorkBuddyConversation {
  std::string id;
  int state = 0;  // 0, 1 or 3 (app closed)
  std::int64_t tokens = 0, daily_tokens = 0;
  std::optional<TimeMs> last_any;
  TaskDetail detail;
};

struct WorkBuddySlots {
  std::vector<std::string> threads;  // at most 4
  SlotStates states{3, 3, 3, 3};
  int win = 0;
  std::int64_t daily = 0;
  bool running = false;
  std::vector<MonitorTaskDetail> tasks;
  std::vector<WorkBuddyConversation> sessions;
  std::string snapshot_source;
};

class WorkBuddySource {
 public:
  explicit WorkBuddySource(std::filesystem::path root);  // ~/.workbuddy

  WorkBuddySnapshot snapshot() const;
  std::optional<WorkBuddySnapshot> read_sidebar_snapshot() const;
  WorkBuddyConversation session_state(const std::string& id, const std::map<std::string, std::string>& status,
                                      bool app_running, WallTime now);
  // One cycle; `app_running`: a "WorkBuddy" process exists.
  WorkBuddySlots read(WallTime now, bool app_running);

  const std::filesystem::path& root() const { return root_; }
  void set_log(const std::function<void(std::string_view)>& log) {
    transcripts_.set_log(log);
    indexes_.set_log(log);
    state_files_.set_log(log);
  }
  // "<id>.jsonl" with the newest write time below "projects", per id, from one walk.
  std::map<std::string, std::filesystem::path> transcripts_of(const std::vector<std::string>& ids) const;

 private:
  WorkBuddyConversation session_at(const std::string& id, const std::filesystem::path* transcript,
                                   const std::map<std::string, std::string>& status, bool app_running, WallTime now);
  std::filesystem::path root_;
  TranscriptCache transcripts_;
  TaskIndexCache indexes_;
  AgentStateFiles state_files_;
};

// "WorkBuddy 置顶顺序变化: ab12cd34 -> ..." (ids cut to 8 characters).
std::string workbuddy_order_line(const std::vector<std::string>& pinned);
// "WorkBuddy 窗口 <n> 个：槽1=WB会话1[运行] | ...".
std::string workbuddy_window_line(const WorkBuddySlots& slots);

}  // namespace dv::monitor
