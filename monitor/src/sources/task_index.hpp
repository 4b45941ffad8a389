#pragma once
// The titles Codex ("session_index.jsonl") and WorkBuddy ("app/sessions.json") keep for their
// tasks, parsed again only when a file's length or write time changes. Codex's index only grows
// (a later line replaces an earlier one): past the cap its newest entries are read.
#include <filesystem>
#include <string>
#include <unordered_map>

#include "common/agent_state_files.hpp"
#include "transcripts/task_detail.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {

using TaskIndex = std::unordered_map<std::string, TaskIndexEntry>;

class TaskIndexCache {
 public:
  // The index of `path`; empty (and not cached) when the file cannot be read.
  const TaskIndex& get(const std::filesystem::path& path, Provider provider);
  void set_log(std::function<void(std::string_view)> log) { files_.set_log(std::move(log)); }

 private:
  struct Cached {
    std::int64_t size = -1, stamp_ns = 0;
    TaskIndex index;
  };
  std::unordered_map<std::string, Cached> cache_;
  TaskIndex empty_;
  AgentStateFiles files_;
};

TaskIndex parse_codex_index(std::string_view jsonl);
TaskIndex parse_workbuddy_index(std::string_view json);

}  // namespace dv::monitor
