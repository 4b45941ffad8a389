#include "commands/dispatcher.hpp"

#include "commands/command.hpp"

#include <exception>
#include <optional>

namespace dv {
namespace {

// What the page receives for a failed call: the command's own value, an exception's text, or a
// generic text for anything else thrown.
Json rejection_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const CommandFailure& failure) {
    return failure.value();
  } catch (const std::exception& e) {
    return Json(e.what());
  } catch (...) {
    return Json("internal error");
  }
}

// Settles the call with what `arm` answers, or its failure; nullopt leaves the call unanswered.
template <class Arm>
bool settle(shell::CommandCall& call, Arm&& arm) {
  std::optional<Json> value;
  try {
    value = arm();
  } catch (...) {
    call.reply.reject(rejection_of(std::current_exception()));
    return true;
  }
  if (!value) return false;
  call.reply.resolve(std::move(*value));
  return true;
}

Task<void> run_task(const Command& cmd, CommandContext ctx, shell::CommandCall call) {
  Json value;
  std::exception_ptr error;
  try {
    value = co_await cmd.task_arm(cmd, ctx, std::move(call.body));
  } catch (...) {
    error = std::current_exception();
  }
  if (error)
    call.reply.reject(rejection_of(error));
  else
    call.reply.resolve(std::move(value));
}

}  // namespace

void invoke_arm(const Command& cmd, shell::CommandCall call, CommandContext& ctx) {
  if (cmd.runs == Runs::ui) {
    settle(call, [&] { return std::optional<Json>(cmd.ui_arm(cmd, ctx, call.body)); });
    return;
  }
  if (cmd.quick_arm) {
    settle(call, [&] { return cmd.quick_arm(ctx, call.body, call.reply); });  // nullopt: it kept the reply
    return;
  }
  ctx.runtime.spawn(run_task(cmd, ctx, std::move(call)));
}

}  // namespace dv
