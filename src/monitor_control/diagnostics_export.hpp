#pragma once
// The diagnostics archive of the monitor: its logs and state files, without the pinned tasks' ids
// and titles, and a short description of the machine, packed into one ZIP file in the monitor
// folder's "diagnostics" folder and shown in the file manager. The logs are never trimmed, so they
// go into the archive piece by piece, whole at any size (as they were when the export began).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "platform/url_launcher.hpp"

namespace dv::monitor_control {

inline constexpr std::string_view kPackFailed = "压缩诊断包失败（Compress-Archive）";

// daily.json as archived: "threads" and "wb_threads" left out, and in "tasks" and "wb_tasks" each
// task's "id" and "title"; pretty-printed by two spaces. None when the text is not JSON.
std::optional<std::string> archived_daily_json(std::string_view text);

// A log as archived: every id of the 8-4-4-4-12 hexadecimal form cut to its first 8 characters,
// as the monitor's own lines show ids.
std::string archived_log(std::string_view text);

// The same for a log read piece by piece: the pieces fed in order give, together, archived_log of
// their whole text.
class ArchivedLogStream {
 public:
  // The archived form of what is known so far, with `piece` the next one; `last` when no more
  // follows (an id may still be cut off at a piece's end, so up to 36 bytes wait for the next).
  std::string feed(std::string_view piece, bool last);

 private:
  std::string carry_;
  bool after_hex_ = false;  // the byte before carry_ is a hexadecimal digit
};

// "system-info.txt" for an export at `epoch` of the folder.
std::string system_info(std::int64_t epoch, const std::filesystem::path& monitor_folder);

// Writes "dorvalink-monitor-diag-<epoch>.zip" (a later export in the same second adds "-2", "-3",
// ...) and shows it in the file manager through `launcher`'s fallback. The archive's path, or the
// error text.
Expected<std::filesystem::path> export_monitor_diagnostics(const std::filesystem::path& monitor_folder,
                                                           std::int64_t epoch, platform::UrlLauncher& launcher);

}  // namespace dv::monitor_control
