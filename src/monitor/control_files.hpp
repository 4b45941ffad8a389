#pragma once
// The small files through which the program steers the running monitor: "harness_mode.txt",
// "harness_map.json" and the slot-activation lines of "ble_commands.txt".
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/command_args.hpp"

namespace dv::monitor {

// In the order the rejection text lists them.
inline constexpr std::array<std::string_view, 8> kMonitorModes = {"auto", "codex",    "workbuddy", "claude",
                                                                  "zcode", "deepseek", "trae",      "off"};

// Trimmed and lower-cased; the second member is false for a text outside kMonitorModes.
std::pair<std::string, bool> normalise_mode(std::string_view mode);

// "非法的监控模式，仅支持 auto / codex / ... / off".
std::string invalid_mode_text();

// The mode "harness_mode.txt" in the folder names, "codex" when absent or unknown.
std::string read_mode(const std::filesystem::path& monitor_folder);

// Writes the (already normalised) mode as the file's whole content; throws on failure.
void write_mode(const std::filesystem::path& monitor_folder, std::string_view mode);

// The compact text of "harness_map.json"; throws CommandFailure with the user-facing text.
std::string build_harness_map_json(const TextMap& mapping);

// Appends "K:<slot+1>\n" (slot 0 to 3) to "ble_commands.txt" under the mailbox lock the monitor
// takes too: a flock on the mailbox file itself. Throws std::system_error when the file fails.
void append_slot_activation(const std::filesystem::path& monitor_folder, unsigned slot);

}  // namespace dv::monitor
