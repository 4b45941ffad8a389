#pragma once
// A row of the command table: how a command runs, which arguments it reads in which order, and the
// arm that reads them and runs its body. commands/command_arm.hpp builds rows from bodies.
#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "core/runtime.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dv {

enum class Runs {
  ui,    // finished on the UI thread inside the dispatcher
  task,  // finished by a task on the runtime's worker pool
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct Command;
// Reads the arguments and runs the body; a failure is thrown (CommandFailure for an argument or a
// command's own error). The ui arm returns the reply; the task arm is a coroutine on the runtime.
using UiArm = Json (*)(const Command&, CommandContext&, shell::Body&);
using TaskArm = Task<Json> (*)(const Command&, CommandContext, shell::Body);
// A task row that needs no task, run where the call arrives: the reply when it needs no waiting,
// or nullopt when it keeps the reply and settles it from wherever its wait ends. It throws what
// the call is rejected with.
using QuickArm = std::optional<Json> (*)(CommandContext&, const shell::Body&, const shell::Reply&);

struct Command {
  std::string_view name;
  Runs runs;
  std::array<ArgSpec, 3> args;  // the first arg_count, in reading order
  std::uint8_t arg_count;
  UiArm ui_arm;
  TaskArm task_arm;
  QuickArm quick_arm = nullptr;

  std::span<const ArgSpec> arguments() const { return {args.data(), arg_count}; }
};

}  // namespace dv
