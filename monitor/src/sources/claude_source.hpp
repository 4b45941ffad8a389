#pragma once
// The Claude Code desktop app: its starred Code sessions as the keyboard's slots, their states
// from the transcripts the app owns, today's tokens, and the app's health.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "platform/file_stamp.hpp"
#include "platform/path_watch.hpp"
#include "sources/folder_listing.hpp"
#include "sources/harness_snapshot.hpp"
#include "sources/process_view.hpp"
#include "sources/source_health.hpp"
#include "transcripts/transcript_reader.hpp"

namespace dv::monitor {

struct ClaudePinnedSession {
  std::string cli_session_id;  // lower case; names the transcript "<id>.jsonl"
  std::string session_id;      // the desktop's own id, "local_<36>"
  std::int64_t at = 0;         // last activity, Unix ms
  std::string last_focused_at;
  std::string title, cwd;
};

struct ClaudePaths {
  std::filesystem::path app_root;  // "Claude-3p" in the local application-data folder
  std::filesystem::path home;      // the user's profile folder (".claude/projects")
};

// "local_" followed by 36 hex digits and hyphens.
bool is_claude_desktop_session_id(std::string_view id);
// 36 hex digits and hyphens.
bool is_claude_cli_session_id(std::string_view id);

class ClaudeSource {
 public:
  // The clock times the safety walks of the folders (see platform::PathWatch).
  ClaudeSource(ClaudePaths paths, ProcessView& processes, SourceHealthBook& health, Clock& clock = system_clock());

  // Starred Code sessions, newest activity first.
  std::vector<ClaudePinnedSession> pinned_sessions();
  // Transcripts the desktop app owns, per CLI session id (lower case).
  std::map<std::string, std::filesystem::path> session_files();
  // Reads the descriptors again only when something in their folders changed since the last
  // snapshot, and lists again only the transcript folders with files made, removed or moved.
  HarnessSnapshot snapshot(WallTime now);

  void set_log(std::function<void(std::string_view)> log) { transcripts_.set_log(std::move(log)); }

 private:
  struct Descriptor {
    std::string session_id, cli_session_id, last_focused_at, title, cwd;
    std::optional<bool> starred;
    bool archived = false;
    std::int64_t last_activity = 0;
  };
  struct Cached {
    platform::FileStamp stamp;
    std::optional<Descriptor> descriptor;  // none: the file did not parse
  };
  // The descriptors "local_*.json" below `folder`; parse failures warn with `warning`.
  std::vector<Descriptor> descriptors(const std::filesystem::path& folder, std::string_view warning);
  // How many descriptors of either desktop mode claim each CLI session id, and the first one's activity.
  struct Claim {
    int count = 0;
    std::int64_t activity = 0;
  };
  std::map<std::string, Claim> claims();
  // The folders of transcripts: the command-line tool's, and each desktop account's.
  std::vector<std::filesystem::path> transcript_roots() const;
  void list_transcripts();
  // The transcripts of `ids` the app owns.
  std::map<std::string, std::filesystem::path> owned_files(const std::map<std::string, Claim>& claims,
                                                           const std::vector<std::string>& ids);

  // What the last walk of the folders found, with the warnings it gave (given again while it stands).
  struct Walked {
    std::vector<ClaudePinnedSession> pinned;  // the first four
    std::map<std::string, Claim> claims;      // none while nothing is pinned
    std::vector<std::string_view> warnings;
    bool complete = false;
  };

  ClaudePaths paths_;
  ProcessView& processes_;
  SourceHealthBook& health_;
  TranscriptCache transcripts_;
  std::map<std::string, Cached> cache_;
  platform::PathWatch descriptor_watch_;
  platform::PathWatch transcript_watch_;
  FolderListing transcripts_listed_;
  std::uint64_t listed_at_ = ~std::uint64_t{0};  // the listing's generation transcripts_by_id_ holds
  std::map<std::string, std::vector<std::filesystem::path>> transcripts_by_id_;  // "<id>.jsonl" files by lower-case id
  Walked walked_;
  std::vector<std::string_view>* warnings_ = nullptr;  // where a walk collects its warnings
};

}  // namespace dv::monitor
