/*
 * Runs real shell scripts through run_process and checks what comes back: arguments, both outputs,
 * exit code, environment, the time limit and the output cap. Most tests go through run_ok, which
 * turns a failed start into a test failure, while the missing-program tests call the runners
 * directly and read the error text. Environment variables set with setenv, and the names given to
 * withhold_from_children, belong to the whole test process and not to one run.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

using namespace dv::platform;
using namespace std::chrono_literals;

namespace {

// ADD_FAILURE records the failure without leaving the function, so the caller goes on with a
// default RunResult.
RunResult run_ok(const std::vector<std::string>& script, const RunOptions& options = {}) {
  auto run = run_process("/bin/sh", script, options);
  if (!run) ADD_FAILURE() << run.error();
  return run ? *run : RunResult{};
}

}  // namespace

TEST(ChildProcess, ArgumentsReachTheProgramAsTheyAreAndBothOutputsComeBack) {
  // With -c the argument after the script becomes $0, so "sh" is not part of "$@". printf repeats
  // its format for the other four, and the empty last one shows as the second closing bar.
  const auto result = run_ok({"-c", "printf '%s|' \"$@\"; echo oops >&2; exit 3", "sh", "a b", "$HOME", "'q'", ""});
  EXPECT_EQ(result.out, "a b|$HOME|'q'||");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.timed_out);
}

TEST(ChildProcess, EnvironmentIsAddedOnTopAndInputIsEmpty) {
  ::setenv("DV_CHILD_KEPT", "kept", 1);
  ::setenv("DV_CHILD_REPLACED", "old", 1);
  RunOptions options;
  options.environment = {{"DV_CHILD_REPLACED", "new"}, {"DV_CHILD_ADDED", "x=y"}};
  // cat copies standard input between the two echoes; only an immediate end of input adds nothing
  // and lets the script finish.
  const auto result =
      run_ok({"-c", "echo \"$DV_CHILD_KEPT $DV_CHILD_REPLACED $DV_CHILD_ADDED\"; cat; echo end"}, options);
  EXPECT_EQ(result.out, "kept new x=y\nend\n");
}

TEST(ChildProcess, AHangingProgramAndWhatItStartedAreKilledAtTheTimeLimit) {
  RunOptions options;
  options.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  // The grandchild holds the output open: the run still ends, with what was printed before.
  const auto result = run_ok({"-c", "echo started; sleep 60 & sleep 60"}, options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out, "started\n");
  // Death by a signal is reported the way a shell does: SIGKILL is 9, so the code is 137.
  EXPECT_EQ(result.exit_code, 128 + SIGKILL);
  // Generous for a busy machine, yet below the 60 seconds either sleep would take if the run
  // waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ChildProcess, AnExitedProgramIsDoneEvenWhenItLeftAProcessHoldingItsOutput) {
  // $! is the id of the background sleep, which inherits the shell's output; the test needs it to
  // end that process itself.
  const auto result = run_ok({"-c", "sleep 30 & echo $!"});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  // Stops here on empty output, because std::stoi would throw on it.
  ASSERT_FALSE(result.out.empty());
  ::kill(std::stoi(result.out), SIGKILL);
}

TEST(ChildProcess, OutputBeyondTheLimitIsDropped) {
  RunOptions options;
  options.max_output = 10;
  // A pipeline exits with the status of its last command, so the 0 below shows that tr wrote all
  // 100000 bytes without a broken pipe, although only 10 were kept.
  const auto result = run_ok({"-c", "head -c 100000 /dev/zero | tr '\\0' a"}, options);
  EXPECT_EQ(result.out, std::string(10, 'a'));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
  const auto run = run_process("/nonexistent/program", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "No such file or directory");
}

TEST(ChildProcess, VariablesSetForTheToolkitsHelpersAloneReachNoChild) {
  // The toolkit's variable the user had set is not withheld; one a child is given explicitly arrives.
  ::setenv("DV_WEB_ONLY", "ours", 1);
  ::setenv("DV_WEB_ONLY_TOO", "ours", 1);
  ::setenv("DV_USERS_OWN", "theirs", 1);
  withhold_from_children({"DV_WEB_ONLY", "DV_WEB_ONLY_TOO"});
  RunOptions options;
  options.environment = {{"DV_WEB_ONLY_TOO", "given"}};
  // ${NAME-unset} gives the word only when the variable does not exist; one that was merely
  // emptied would print nothing.
  const auto result = run_ok({"-c", "echo \"${DV_WEB_ONLY-unset} $DV_WEB_ONLY_TOO $DV_USERS_OWN\""}, options);
  withhold_from_children({});
  EXPECT_EQ(result.out, "unset given theirs\n");
}

TEST(ChildProcess, OutputsCanGoToNullOrStayOurs) {
  RunOptions options;
  options.out = ChildOutput::discard;
  options.err = ChildOutput::inherit;
  const auto result = run_ok({"-c", "echo gone; exit 4"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 4);
  // run_and_wait puts the program's path before the reason, where run_process gives the reason
  // alone.
  const auto named = run_and_wait("/nonexistent/program", {});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error(), "/nonexistent/program: No such file or directory");
}
