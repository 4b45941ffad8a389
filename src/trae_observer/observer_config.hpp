#pragma once
// The Trae observer's settings, "observer.json": which Trae executable was started under
// observation, the loopback port of its debugging endpoint, and the desktop link made for it. A file
// that passes every check of the reading is what it means that the observer is installed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace dv::trae_observer {

inline constexpr std::uintmax_t kMostConfigBytes = 4096;

struct ObserverConfig {
  std::uint8_t version = 1;
  std::string exe_path;  // canonical, as validate_trae_exe gives it
  std::uint16_t port = 0;
  std::optional<std::string> shortcut_path;
  std::optional<std::string> shortcut_target;
  bool operator==(const ObserverConfig&) const = default;
};

// The settings file, or the failure text.
Expected<std::filesystem::path> trae_observer_config_path();

// The record the text holds when its form is right (one object; version 1; a port of 1024 or more;
// types and ranges as written; no repeated key, nothing after the value). The executable is not
// looked at here.
std::optional<ObserverConfig> parse_observer_config(std::string_view text);

// Compact JSON, the keys in their fixed order, a missing link written as null.
std::string observer_config_json(const ObserverConfig& config);

// The saved settings when the file passes every check (a regular file of at most 4,096 bytes, the
// form above, an executable that still passes validate_trae_exe); never a failure.
std::optional<ObserverConfig> load_observer_config();

// Writes the settings, creating their folder; the failure text, if any.
Expected<void> save_observer_config(const ObserverConfig& config);

}  // namespace dv::trae_observer
