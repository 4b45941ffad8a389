#pragma once
// Runs one row of the command table and settles its call.
#include "commands/command_context.hpp"
#include "shell/call.hpp"

namespace dv {

struct Command;

// Runs one command's arm: on the spot for a UI command or a quick row, as a task on ctx.runtime
// otherwise.
// The reply is settled exactly once; whatever the arm throws becomes the rejection.
void invoke_arm(const Command& cmd, shell::CommandCall call, CommandContext& ctx);

}  // namespace dv
