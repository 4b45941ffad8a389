#pragma once
// The logon start: an XDG autostart entry "VelkaroMonitor.desktop" that runs the supervisor.
// Given the desktop program that installed the monitor, the entry names it as TryExec: once that
// program is removed, no login starts the monitor.
#include <filesystem>
#include <optional>
#include <string>

#include "monitor_contract/monitor_paths.hpp"
#include "platform/desktop_link.hpp"

namespace dv::monitor {

using platform::desktop_exec_argument;

std::string autostart_entry(const std::filesystem::path& executable,
                            const std::optional<std::filesystem::path>& try_exec = std::nullopt);

// Writes (or rewrites) the entry in `folder`, creating the folder; returns the entry's path.
std::filesystem::path write_autostart_entry(const std::filesystem::path& folder,
                                            const std::filesystem::path& executable,
                                            const std::optional<std::filesystem::path>& try_exec = std::nullopt);

}  // namespace dv::monitor
