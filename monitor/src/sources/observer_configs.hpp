#pragma once
// The settings the observers leave in the data folder for a monitored app: the loopback port of
// its remote debugging and the executable it runs ("observer.json" of Trae, "navigation.json" of
// the DeepSeek desktop app). At most 4,096 bytes, never a link.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv::monitor {

struct DebugTargetConfig {
  int port = 0;
  std::string exe_path;
};

enum class ConfigFault { none, missing, invalid, unparsable, wrong_executable };

struct DebugTargetRead {
  ConfigFault fault = ConfigFault::none;
  std::string parse_error;  // with ConfigFault::unparsable
  DebugTargetConfig config;
};

// Reads the file: "version" 1, "port" 1024 to 65535, and an "exePath" whose file name is exactly
// `exe_name`.
DebugTargetRead read_debug_target_config(const std::filesystem::path& file, std::string_view exe_name);

// The file name of a path written with "/" or "\" separators.
std::string_view path_file_name(std::string_view path);

}  // namespace dv::monitor
