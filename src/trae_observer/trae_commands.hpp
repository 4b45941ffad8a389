#pragma once
// The pages' commands for the Trae observer. Each runs its work on the runtime's blocking pool
// and replies with the observer's status.
#include "commands/command_args.hpp"
#include "core/runtime.hpp"

#include <optional>
#include <string>

namespace dv::trae_observer {

Task<Json> trae_observer_status(Runtime& runtime);
Task<Json> trae_observer_start(Runtime& runtime, std::optional<std::string> exe_path);
Task<Json> trae_observer_uninstall(Runtime& runtime);
Task<Json> trae_observer_create_shortcut(Runtime& runtime);
Task<Json> trae_observer_remove_shortcut(Runtime& runtime);

}  // namespace dv::trae_observer
