#pragma once
// The Codex desktop app's pinned threads: their slot states, today's tokens and task objects, from
// the files Codex keeps in ~/.codex.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "platform/path_watch.hpp"
#include "sources/folder_listing.hpp"
#include "sources/task_index.hpp"
#include "transcripts/task_detail.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {

using SlotStates = std::array<int, 4>;  // 0 idle, 1 running, 2 done, 3 offline or empty

// A thread or conversation id that may name a file or reach a URL: 1 to 128 of [A-Za-z0-9_-].
bool is_safe_task_id(std::string_view id);

struct CodexThreadResult {
  std::string thread_id;
  int state = 0;
  std::int64_t tokens = 0;
  std::optional<TimeMs> last_any;
  std::int64_t daily_tokens = 0, daily_tokens_new = 0;
  TaskDetail detail;
  std::string error;  // the observation's error, or why no rollout was read
};

struct CodexSlots {
  std::vector<std::string> threads;  // pinned ids in slot order, at most 4
  SlotStates states{3, 3, 3, 3};
  int win = 0;
  std::int64_t daily = 0, daily_new = 0;
  std::vector<MonitorTaskDetail> tasks;
  std::vector<CodexThreadResult> results;  // one per thread, for the self-test and the log
};

class CodexSource {
 public:
  // codex_home: ~/.codex (holds ".codex-global-state.json" and "session_index.jsonl");
  // sessions: its "sessions" folder. The clock times the safety walks of that folder (see
  // platform::PathWatch).
  CodexSource(std::filesystem::path codex_home, std::filesystem::path sessions, Clock& clock = system_clock());

  // Pinned thread ids from ".codex-global-state.json" (non-empty texts, all of them).
  std::vector<std::string> pinned_thread_ids() const;
  // The desktop rollout pages of each thread, in name order, from the listing of the sessions folder:
  // the last desktop rollout with a plain name ("rollout-<time>-<id>.jsonl"; with none, the first
  // desktop page), then every later desktop page ("rollout-<time>-<id>_<rollout id>.jsonl").
  // Unsafe ids find nothing.
  std::map<std::string, std::vector<std::filesystem::path>> rollout_files(const std::vector<std::string>& thread_ids);
  CodexThreadResult thread_by_id(const std::string& thread_id, WallTime now);
  // No pages: state 0, no tokens.
  CodexThreadResult thread_of(const std::string& thread_id, const std::vector<std::filesystem::path>& pages,
                              WallTime now);
  // One cycle: the first four pinned threads. Their pages are chosen again only when files were made,
  // removed or moved in the sessions folder (which lists again only the folders that changed), other
  // threads are pinned, or a rollout that failed the desktop test grew.
  CodexSlots read(WallTime now);

  const std::filesystem::path& global_state_file() const { return global_state_; }
  void set_log(const std::function<void(std::string_view)>& log) {
    transcripts_.set_log(log);
    indexes_.set_log(log);
    state_files_.set_log(log);
  }

 private:
  // The desktop test of a rollout; a pass is kept while the file stays the same file (its first
  // line, the session's meta, is written once).
  bool is_desktop(const std::filesystem::path& rollout);
  bool undecided_grew() const;
  // Takes the watch's changes into the listing.
  void list_rollouts();
  std::map<std::string, platform::FileStamp> desktop_tests_;
  std::map<std::filesystem::path, std::int64_t> undecided_;  // rollouts that failed the desktop test, by size
  std::filesystem::path home_, sessions_, global_state_;
  platform::PathWatch sessions_watch_;
  FolderListing rollouts_listed_;
  std::uint64_t walked_at_ = 0;  // the listing's generation walked_ was chosen from
  // The pages found by the last walk, and for which threads (none before the first).
  std::optional<std::vector<std::string>> walked_for_;
  std::map<std::string, std::vector<std::filesystem::path>> walked_;
  TranscriptCache transcripts_;
  TaskIndexCache indexes_;
  AgentStateFiles state_files_;
};

// "槽1=<word>1[运行] | ... | 槽4=<word>4[离线]" of a window log line.
std::string slot_parts(const SlotStates& states, std::string_view task_word);
// "任务窗口 <n> 个：槽1=任务1[运行] | ..." ("Codex 未运行" with no pinned thread).
std::string codex_window_line(const CodexSlots& slots);

}  // namespace dv::monitor
