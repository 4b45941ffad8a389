#pragma once
// The pages' commands for the DeepSeek desktop observer. Each runs its work on the runtime's
// blocking pool and replies with the observer's status.
#include "commands/command_args.hpp"
#include "core/runtime.hpp"

#include <optional>
#include <string>

namespace dv::deepseek_observer {

Task<Json> deepseek_observer_status(Runtime& runtime);
Task<Json> deepseek_observer_install(Runtime& runtime, std::optional<std::string> cli_path);
Task<Json> deepseek_observer_uninstall(Runtime& runtime, std::optional<std::string> cli_path);
Task<Json> deepseek_observer_create_shortcut(Runtime& runtime);
Task<Json> deepseek_observer_launch_monitored(Runtime& runtime);
Task<Json> deepseek_observer_remove_shortcut(Runtime& runtime);

}  // namespace dv::deepseek_observer
