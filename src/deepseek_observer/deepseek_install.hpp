#pragma once
// Registering the observer plug-in in the app's "desktop" profile through the app's own CLI, and
// removing it again. Both refuse while the app runs, back the profile up before any change, and
// read the profile again afterwards: a CLI run without the expected effect is a failure.
#include "core/expected.hpp"
#include "deepseek_observer/deepseek_status.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv::deepseek_observer {

// Copies the profile's "package.json" and "cordis.patch.yml" (each when present) into a new folder
// named by the time; the message, if any.
Expected<void> backup_deepseek_profile(const DeepSeekHost& host);

// Writes the carried plug-in files into the plug-in folder; the folder, or the message.
Expected<std::filesystem::path> write_deepseek_observer_files();

// Runs "<cli> plugin --profile desktop <verb> <argument>"; the message, if it failed.
Expected<void> run_deepseek_plugin_cli(const std::filesystem::path& cli, std::string_view verb,
                                       const std::string& argument, const DeepSeekHost& host);

Expected<DeepSeekObserverStatus> deepseek_install_body(const std::optional<std::string>& cli_path,
                                                       const DeepSeekHost& host = {});
Expected<DeepSeekObserverStatus> deepseek_uninstall_body(const std::optional<std::string>& cli_path,
                                                         const DeepSeekHost& host = {});

}  // namespace dv::deepseek_observer
