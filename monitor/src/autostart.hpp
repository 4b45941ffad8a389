#pragma once
// The logon start: an XDG autostart entry "VelkaroMonitor.desktop" that runs the supervisor.
#include <filesystem>
#include <string>

#include "monitor_contract/monitor_paths.hpp"

namespace dv::monitor {

// One Exec argument as the Desktop Entry rules want it: quoted, with `"`, `` ` ``, `$` and `\`
// escaped inside the quotes, then backslashes escaped again for the string value, and `%` doubled.
// Throws std::invalid_argument for text that no entry can carry (control characters).
std::string desktop_exec_argument(const std::string& text);

std::string autostart_entry(const std::filesystem::path& executable);

// Writes (or rewrites) the entry in `folder`, creating the folder; returns the entry's path.
std::filesystem::path write_autostart_entry(const std::filesystem::path& folder, const std::filesystem::path& executable);

}  // namespace dv::monitor
