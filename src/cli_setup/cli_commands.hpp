#pragma once
// The commands for the agents' command-line tools: their status, installing one, and a terminal
// running one.
#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "core/expected.hpp"
#include "core/runtime.hpp"
#include "platform/process_spawn.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv::cli_setup {

Task<Json> cli_status(Runtime& runtime);
// Sends "cli_install_progress" {harness, step, done, total} while it works.
Task<std::string> cli_install(CommandContext& ctx, std::string harness);
Json cli_open_terminal(std::string harness);

// Starts `terminal -e <command>` for the harness without waiting for it. The failure text: for an
// unknown id "未知 harness：<id>" (nothing is started), else the system's error text.
Expected<void> open_cli_terminal(const std::optional<std::filesystem::path>& terminal, std::string_view id,
                                 const platform::EnvironmentAdditions& environment = {});

}  // namespace dv::cli_setup
