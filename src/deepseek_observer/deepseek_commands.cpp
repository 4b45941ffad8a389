/*
 * Turns the observer's blocking operations into coroutines that answer with JSON. Each command
 * hands a job to the blocking pool, where its body runs and the resulting status is converted. An
 * error from a body is thrown as a CommandFailure inside the job and so reaches the awaiting
 * coroutine as an exception.
 */
#include "deepseek_observer/deepseek_commands.hpp"

#include "commands/command_failure.hpp"
#include "deepseek_observer/deepseek_install.hpp"
#include "deepseek_observer/deepseek_launch.hpp"

namespace dv::deepseek_observer {
namespace {

Json reply_or_fail(const Expected<DeepSeekObserverStatus>& outcome) {
  if (!outcome) throw CommandFailure(outcome.error());
  return to_json(*outcome);
}

Task<Json> run(Runtime& runtime, Expected<DeepSeekObserverStatus> (*body)(const DeepSeekHost&)) {
  auto job = [body] { return reply_or_fail(body(DeepSeekHost{})); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> run_with_cli(Runtime& runtime, std::optional<std::string> cli_path,
                        Expected<DeepSeekObserverStatus> (*body)(const std::optional<std::string>&,
                                                                 const DeepSeekHost&)) {
  // Named before the await because the captured cli_path has a destructor; Runtime::blocking tells
  // why such a lambda must not stand inline.
  auto job = [body, cli_path] { return reply_or_fail(body(cli_path, DeepSeekHost{})); };
  co_return co_await runtime.blocking(std::move(job));
}

}  // namespace

Task<Json> deepseek_observer_status(Runtime& runtime) {
  auto job = [] { return to_json(deepseek_status_body()); };
  co_return co_await runtime.blocking(std::move(job));
}

Task<Json> deepseek_observer_install(Runtime& runtime, std::optional<std::string> cli_path) {
  // Not a coroutine itself: cli_path moves into run_with_cli's own parameter, so the returned task
  // refers to nothing local here, and only runtime must outlive it.
  return run_with_cli(runtime, std::move(cli_path), deepseek_install_body);
}

Task<Json> deepseek_observer_uninstall(Runtime& runtime, std::optional<std::string> cli_path) {
  return run_with_cli(runtime, std::move(cli_path), deepseek_uninstall_body);
}

Task<Json> deepseek_observer_create_shortcut(Runtime& runtime) { return run(runtime, deepseek_create_shortcut_body); }
Task<Json> deepseek_observer_launch_monitored(Runtime& runtime) { return run(runtime, deepseek_launch_monitored_body); }
Task<Json> deepseek_observer_remove_shortcut(Runtime& runtime) { return run(runtime, deepseek_remove_shortcut_body); }

}  // namespace dv::deepseek_observer
