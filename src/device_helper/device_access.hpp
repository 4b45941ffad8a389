#pragma once
// The one job of the privileged device helper: give the seat's user access to the keyboard's
// serial ports and keep ModemManager away from them, then bring the ports up. It runs as root
// (through pkexec) with a fixed argument list and takes no other input.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace dv::device_helper {

inline constexpr const char* kVerb = "install-device-access";
inline constexpr const char* kRuleFile = "70-dorvalink-keyboard.rules";

// The udev rule, fixed text.
std::string udev_rule_text();

enum Exit : int { ok = 0, usage = 2, rule_not_written = 10, module_not_loaded = 11, udev_not_reloaded = 12 };

struct HelperSystem {
  std::filesystem::path rules_dir = "/etc/udev/rules.d";
  // Finds a system tool by name (never through PATH).
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_tool;
  std::function<Expected<platform::RunResult>(const std::filesystem::path&, const std::vector<std::string>&)> run;
};

// Writes the rule (atomically), loads cdc_acm, reloads udev and replays the keyboard's events, waiting
// until udev has handled them: the caller reads the ports' new state as soon as the helper ends.
Exit install_device_access(const HelperSystem& system);

}  // namespace dv::device_helper
