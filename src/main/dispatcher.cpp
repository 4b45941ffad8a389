/*
 * Answers a call in one of two ways: a UI command runs at once on the calling thread, others as a
 * coroutine spawned on the runtime. Both turn a thrown exception into a rejection by the same
 * rules.
 */
#include "main/dispatcher.hpp"

#include "main/command_table.hpp"

namespace dv {
namespace {

// Runs an arm and settles the reply once, whatever the arm throws.
template <class Run>
void answer(const shell::Reply& reply, Run&& run) {
  Json value;
  try {
    value = run();
  } catch (const CommandFailure& failure) {
    return reply.reject(failure.value());
  } catch (const std::exception& e) {
    return reply.reject(Json(e.what()));
  } catch (...) {
    return reply.reject(Json("internal error"));
  }
  // Stands outside the try block, so an exception from resolving cannot lead to a second answer.
  reply.resolve(std::move(value));
}

// Context and call are taken by value because the coroutine can outlive invoke_dispatch; the
// command may be a reference, as it lies in the constant table.
Task<void> run_task(const Command& cmd, CommandContext ctx, shell::CommandCall call) {
  Json value;
  std::optional<Json> rejection;
  try {
    value = co_await cmd.task_arm(cmd, ctx, std::move(call.body));
  } catch (const CommandFailure& failure) {
    rejection = failure.value();
  } catch (const std::exception& e) {
    rejection = Json(e.what());
  } catch (...) {
    rejection = Json("internal error");
  }
  if (rejection) call.reply.reject(std::move(*rejection));
  else call.reply.resolve(std::move(value));
}

}  // namespace

bool invoke_dispatch(shell::CommandCall call, CommandContext& ctx) {
  const Command* cmd = find_command(call.name);
  if (!cmd) return false;
  if (cmd->runs == Runs::ui) {
    answer(call.reply, [&] { return cmd->ui_arm(*cmd, ctx, call.body); });
  } else {
    ctx.runtime.spawn(run_task(*cmd, ctx, std::move(call)));
  }
  return true;
}

}  // namespace dv
