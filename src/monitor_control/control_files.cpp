/*
 * Binds the commands to the shared monitor contract: a folder becomes a MonitorPaths, the contract
 * does the formatting and file work, and a harness map error is rethrown as CommandFailure.
 */
#include "monitor_control/control_files.hpp"

#include <system_error>

#include "commands/command_failure.hpp"
#include "monitor_contract/harness_files.hpp"
#include "monitor_contract/key_mailbox.hpp"

namespace dv::monitor_control {
namespace fs = std::filesystem;

std::string invalid_mode_text() {
  std::string text = "非法的监控模式，仅支持 ";
  for (std::size_t i = 0; i < monitor::kMonitorModes.size(); ++i) {
    if (i) text += " / ";
    text += monitor::kMonitorModes[i];
  }
  return text;
}

std::string read_mode(const fs::path& monitor_folder) { return monitor::read_harness_mode({monitor_folder}); }

void write_mode(const fs::path& monitor_folder, std::string_view mode) {
  monitor::write_harness_mode({monitor_folder}, mode);
}

std::string build_harness_map_json(const TextMap& mapping) {
  try {
    return monitor::build_harness_map_json(mapping);
  } catch (const monitor::HarnessMapError& e) {
    throw CommandFailure(std::string(e.what()));
  }
}

void append_slot_activation(const fs::path& monitor_folder, unsigned slot) {
  std::error_code ignored;
  // This error may be dropped, since the append below throws when the file cannot be written.
  fs::create_directories(monitor_folder, ignored);
  const monitor::MonitorPaths paths{monitor_folder};
  // Slots count from 0 and keys from 1, so slot 3 asks for key_line(4).
  monitor::append_mailbox_line(paths.mailbox(), monitor::key_line(static_cast<int>(slot) + 1));
}

}  // namespace dv::monitor_control
