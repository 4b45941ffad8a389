#pragma once
// "navigation.json" in the plug-in folder: the app's executable, the agreed remote-debugging port and
// the desktop link that starts the app with it. The monitor reads it to open a pinned chat.
#include "core/expected.hpp"
#include "deepseek_observer/deepseek_discovery.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::deepseek_observer {

struct NavigationConfig {
  std::uint8_t version = 1;
  std::string exe_path;
  std::uint16_t port = 0;
  std::string shortcut_path;  // empty when there is no link
  bool operator==(const NavigationConfig&) const = default;
};

// The record when the text has the right form (all four members; version 1; port 1024 or more).
std::optional<NavigationConfig> parse_navigation_config(std::string_view text);
std::string navigation_config_json(const NavigationConfig& config);

// The saved configuration when it is a regular file of at most 4,096 bytes of the right form whose
// executable is the one of the detected install; never a failure.
std::optional<NavigationConfig> read_navigation_config(const platform::InstallRoots& roots);

// Writes the file (its folder is not created); the message, if any.
Expected<void> save_navigation_config(const NavigationConfig& config);

}  // namespace dv::deepseek_observer
