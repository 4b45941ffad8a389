#pragma once
// The small files through which the program steers the running monitor: "harness_mode.txt",
// "harness_map.json" and the slot-activation lines of "ble_commands.txt". Their formats are the
// monitor's (monitor_contract); this is what the commands need of them.
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"

namespace dv::monitor_control {

// "非法的监控模式，仅支持 auto / codex / ... / off".
std::string invalid_mode_text();

// The mode "harness_mode.txt" in the folder names, "codex" when absent or unknown.
std::string read_mode(const std::filesystem::path& monitor_folder);

// Writes the (already normalised) mode as the file's whole content; throws on failure.
void write_mode(const std::filesystem::path& monitor_folder, std::string_view mode);

// The compact text of "harness_map.json"; throws CommandFailure with the user-facing text.
std::string build_harness_map_json(const TextMap& mapping);

// Appends "K:<slot+1>\n" (slot 0 to 3) to "ble_commands.txt" under the mailbox lock the monitor
// takes too. Throws std::system_error when the file fails.
void append_slot_activation(const std::filesystem::path& monitor_folder, unsigned slot);

}  // namespace dv::monitor_control
