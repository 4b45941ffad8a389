#pragma once
// Finding Trae: the rule for an acceptable executable, the search of its usual install folders, and
// whether it runs.
#include "core/expected.hpp"
#include "platform/install_roots.hpp"
#include "platform/running_programs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::trae_observer {

inline constexpr std::string_view kTraeExeName = "Trae CN.exe";

// The path resolved to its final form (links and relative parts resolved) when it names a regular
// file called "Trae CN.exe" (ASCII letter case ignored); otherwise the failure text.
Expected<std::filesystem::path> validate_trae_exe(std::string_view path);

// The folders a search looks into, in order: drive D, the per-user programs, the system-wide
// programs, then drives C and E, each joined with "Trae CN".
std::vector<std::filesystem::path> trae_candidate_folders(const platform::InstallRoots& roots);

// The saved settings' executable when there are settings (no folder is searched then), else the
// first candidate folder that holds an acceptable one.
std::optional<std::filesystem::path> find_trae_exe(const platform::InstallRoots& roots = platform::install_roots());

// Whether Trae runs, or the failure text when the processes cannot be listed.
Expected<bool> is_trae_running(const platform::ProcessLister& processes);

}  // namespace dv::trae_observer
