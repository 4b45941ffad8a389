#pragma once
// Running a program to its end and collecting what it printed: by absolute path with an argument
// vector (never through a shell), with an optional time limit after which it is killed. Every
// program this process starts goes through the one start in child_process.cpp, so what a child
// gets (environment, descriptors, signals) is decided in one place.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "platform/process_spawn.hpp"

namespace dv::platform {

// Where a child's standard output or error goes.
enum class ChildOutput {
  capture,  // into the result
  discard,  // to /dev/null
  inherit,  // to ours
};

struct RunOptions {
  EnvironmentAdditions environment;
  // Past it the child and every process of its group are killed; none waits for ever.
  std::optional<std::chrono::milliseconds> timeout;
  // Most bytes kept of each output; the rest is read and dropped so the child never blocks on it.
  std::size_t max_output = 1 << 20;
  ChildOutput out = ChildOutput::capture;
  ChildOutput err = ChildOutput::capture;
};

struct RunResult {
  int exit_code = 0;       // the code it exited with; 128 + the signal number when a signal ended it
  bool timed_out = false;  // it was killed because the time limit passed
  std::string out;         // standard output, when captured
  std::string err;         // standard error, when captured
};

// Starts the program with standard input on /dev/null and waits for it; with a time limit, in a
// process group of its own. The system's error text when it cannot be started.
Expected<RunResult> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const RunOptions& options = {});

// Runs the program with its output on /dev/null and its errors on ours, and waits for it however
// long it takes (a permission prompt). The program and the system's error text when it cannot be
// started.
Expected<RunResult> run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace dv::platform
