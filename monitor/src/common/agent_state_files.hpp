#pragma once
// The agents' own state files (Codex's global state and session index, WorkBuddy's sidebar
// snapshot and sessions): read every cycle within a cap none comes near. A file past it is said
// once in the log (again only after it was read within the cap): a document reads as unreadable,
// an append-only index keeps its newest entries.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace dv::monitor {

inline constexpr std::uintmax_t kMostAgentStateBytes = 8u << 20;

class AgentStateFiles {
 public:
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }

  // The whole file (links followed, a leading BOM dropped); nullopt when it cannot be read, is no
  // regular file or is larger than kMostAgentStateBytes.
  std::optional<std::string> read(const std::filesystem::path& file) const;
  // A file of one entry a line that only grows, the newest last: all of it, or when it is larger
  // than kMostAgentStateBytes the whole lines of its last kMostAgentStateBytes.
  std::optional<std::string> read_newest_lines(const std::filesystem::path& file) const;

 private:
  void note(const std::filesystem::path& file, bool over_cap, std::string_view what) const;
  std::function<void(std::string_view)> log_;
  mutable std::set<std::string> over_cap_;  // said to be over the cap, until read within it again
};

}  // namespace dv::monitor
