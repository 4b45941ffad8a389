#pragma once
// The one job of the privileged device helper: bring the keyboard's serial ports up for the seat's
// user. The package installs the keyboard's udev rule (access for the seat's user, ModemManager kept
// away) and tells udev of it; the helper does what the package cannot: it loads the cdc_acm driver
// and replays the keyboard's udev events, so that a keyboard plugged in before the rule came gets
// it now. It writes no file. It runs as root (through pkexec) with a fixed argument list and takes
// no other input.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"

namespace dv::device_helper {

inline constexpr const char* kVerb = "install-device-access";
// The only environment the helper keeps, and so what its tools see.
inline constexpr const char* kFixedPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// 10 was an older helper's "could not write the udev rule".
enum Exit : int { ok = 0, usage = 2, module_not_loaded = 11, events_not_replayed = 12 };

struct HelperSystem {
  // Finds a system tool by name (never through PATH); run with its absolute path.
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_tool;
  std::function<Expected<platform::RunResult>(const std::filesystem::path&, const std::vector<std::string>&)> run;
};

// Before anything else: files it might create are its own alone (umask 077), and its environment is
// PATH=kFixedPath only, whatever the caller's was.
void confine_process();

// Loads cdc_acm and replays the keyboard's events, waiting until udev has handled them: the caller
// reads the ports' new state as soon as the helper ends.
Exit install_device_access(const HelperSystem& system);

}  // namespace dv::device_helper
