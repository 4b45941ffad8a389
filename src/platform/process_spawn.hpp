#pragma once
// Starting a program by absolute path without a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.hpp"

namespace dv::platform {

// Variables set for a child on top of this process's environment (a name given here replaces ours).
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Names this process set in its own environment only for the helpers its toolkit starts (the web
// and network processes): no program started here inherits them, a name in a child's additions
// excepted. Given once at start, before any thread runs.
void withhold_from_children(std::vector<std::string> names);

// Starts the program in a session of its own, with standard input and output on /dev/null,
// standard error appended to `stderr_file` (else /dev/null), no descriptor of ours inherited and
// default signal handling. Returns its process id, or the program and the system's error text. The
// caller collects its exit.
Expected<int> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& stderr_file = std::nullopt,
                            const EnvironmentAdditions& environment = {});

// As spawn_process, without waiting for it; its exit is collected in the background so it never
// lingers as a zombie.
Expected<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const EnvironmentAdditions& environment = {});

}  // namespace dv::platform
