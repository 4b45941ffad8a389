#pragma once
// The one invoke handler for the pages' named commands.
#include "commands/command_context.hpp"
#include "shell/call.hpp"

namespace dv {

struct Command;

// Runs the command named by the call. Returns false, leaving the call unanswered, when the name is
// not one of ours (the shell then rejects it as not found). Otherwise the call is answered exactly
// once: on the spot for the commands that run on the UI thread and for a quick row that needs no
// waiting, or later by a task on ctx.runtime or by what a quick row waits for. Never blocks on an
// asynchronous command. Must be called on the UI thread.
bool invoke_dispatch(shell::CommandCall call, CommandContext& ctx);

// Runs one command's arm: on the spot for a UI command or a quick row, as a task on ctx.runtime
// otherwise.
// The reply is settled exactly once; whatever the arm throws becomes the rejection.
void invoke_arm(const Command& cmd, shell::CommandCall call, CommandContext& ctx);

}  // namespace dv
