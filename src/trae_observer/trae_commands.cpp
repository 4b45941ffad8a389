/*
 * Wraps the observer's blocking operations as coroutines that hand a job to the runtime and reply
 * with its status as JSON. Three commands differ only in the function they pass to run(); start
 * carries an argument and has its own job. `runtime` is held by reference and must outlive the
 * task.
 */
#include "trae_observer/trae_commands.hpp"

#include "commands/command_failure.hpp"
#include "trae_observer/trae_launch.hpp"
#include "trae_observer/trae_shortcut.hpp"

namespace dv::trae_observer {
namespace {

using Body = Expected<TraeObserverStatus> (*)(const TraeHost&);

Json reply_or_fail(const Expected<TraeObserverStatus>& outcome) {
  // Inside a job a failure has to leave as an exception, since the return value is only the
  // success reply.
  if (!outcome) throw CommandFailure(outcome.error());
  return to_json(*outcome);
}

Task<Json> run(Runtime& runtime, Body body) {
  auto job = [body] { return reply_or_fail(body(TraeHost{})); };
  co_return co_await runtime.blocking(std::move(job));
}

}  // namespace

Task<Json> trae_observer_status(Runtime& runtime) {
  try {
    auto job = [] { return to_json(trae_observer_status_task()); };
    co_return co_await runtime.blocking(std::move(job));
  } catch (const std::exception&) {
    // The status never fails the call: what could not be read answers as "not installed".
  }
  co_return to_json(TraeObserverStatus{});
}

Task<Json> trae_observer_start(Runtime& runtime, std::optional<std::string> exe_path) {
  // The path is captured by copy, so the job does not depend on the coroutine's parameter.
  auto job = [exe_path] { return reply_or_fail(launch_trae_observed(exe_path)); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> trae_observer_uninstall(Runtime& runtime) { return run(runtime, trae_uninstall_body); }
Task<Json> trae_observer_create_shortcut(Runtime& runtime) { return run(runtime, trae_create_shortcut_body); }
Task<Json> trae_observer_remove_shortcut(Runtime& runtime) { return run(runtime, trae_remove_shortcut_body); }

}  // namespace dv::trae_observer
