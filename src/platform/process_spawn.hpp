#pragma once
// Starting a program by absolute path without a shell and without waiting for it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::platform {

// Starts the program in a session of its own with standard input and output on /dev/null; its
// exit is collected in the background so it never lingers as a zombie. Returns the system's error
// text when it cannot be started.
std::optional<std::string> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace dv::platform
