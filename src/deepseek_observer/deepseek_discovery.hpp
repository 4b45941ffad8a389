#pragma once
// Finding the DeepSeek desktop app ("DeepSeek Harness") and the command-line tool it carries, and
// the places of the files the observer uses: the app's "desktop" profile manifest, the plug-in
// folder and "navigation.json".
#include "core/expected.hpp"
#include "platform/install_roots.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::deepseek_observer {

inline constexpr std::string_view kPackageName = "dorvalink-dsh-desktop-observer";
inline constexpr std::string_view kExeName = "DeepSeek Harness.exe";
inline constexpr std::string_view kCliRelativePath = "resources/runtime/cli/bin/dsh.cmd";

// The install folders a search looks into, in order.
std::vector<std::filesystem::path> deepseek_install_candidates(const platform::InstallRoots& roots);

// The canonical path of the first candidate's valid built-in CLI.
std::optional<std::filesystem::path> locate_deepseek_cli(const platform::InstallRoots& roots);

// A given path of the built-in CLI: canonical, inside an install folder, beside the app.
Expected<std::filesystem::path> validate_deepseek_cli_path(std::string_view path);

// The app's executable of the automatically detected install.
Expected<std::filesystem::path> deepseek_exe_for_cli(const platform::InstallRoots& roots);

Expected<std::filesystem::path> deepseek_profile_manifest_path();
Expected<std::filesystem::path> deepseek_integration_dir();
Expected<std::filesystem::path> navigation_config_path();

}  // namespace dv::deepseek_observer
