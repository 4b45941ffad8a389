#pragma once
// Starting a program by absolute path without a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dv::platform {

// Starts the program in a session of its own, with standard input and output on /dev/null,
// standard error appended to `stderr_file` (else /dev/null), no descriptor of ours inherited and
// default signal handling. Returns its process id, or the system's error text. The caller collects
// its exit.
std::variant<int, std::string> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& stderr_file = std::nullopt);

// As spawn_process, without waiting for it; its exit is collected in the background so it never
// lingers as a zombie. Returns the system's error text when it cannot be started.
std::optional<std::string> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace dv::platform
