#pragma once
// The pages' 62 named commands, and the one invoke handler that finds, admits and runs them.
#include "commands/command.hpp"
#include "shell/call.hpp"

#include <span>
#include <string_view>

namespace dv {

// All commands, in the order of their subsystems.
std::span<const Command> commands();

// The command with exactly this name (letter case included), or null. Allocates nothing.
const Command* find_command(std::string_view name) noexcept;

// Runs the command named by the call. Returns false, leaving the call unanswered, when the name is
// not one of ours (the shell then rejects it as not found). A window may call only what its
// permissions admit; otherwise the call is answered exactly once, as invoke_arm answers it. Must be
// called on the UI thread.
bool invoke_dispatch(shell::CommandCall call, CommandContext& ctx);

}  // namespace dv
