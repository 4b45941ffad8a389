#pragma once
// The titles Codex ("session_index.jsonl") and WorkBuddy ("app/sessions.json") keep for their
// tasks, parsed again only when a file's length or write time changes.
#include <filesystem>
#include <string>
#include <unordered_map>

#include "transcripts/task_detail.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {

using TaskIndex = std::unordered_map<std::string, TaskIndexEntry>;

class TaskIndexCache {
 public:
  // The index of `path`; empty (and not cached) when the file cannot be read.
  const TaskIndex& get(const std::filesystem::path& path, Provider provider);

 private:
  struct Cached {
    std::int64_t size = -1, stamp_ns = 0;
    TaskIndex index;
  };
  std::unordered_map<std::string, Cached> cache_;
  TaskIndex empty_;
};

TaskIndex parse_codex_index(std::string_view jsonl);
TaskIndex parse_workbuddy_index(std::string_view json);

}  // namespace dv::monitor
