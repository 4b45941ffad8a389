#pragma once
// Running a program to its end and collecting what it printed: by absolute path with an argument
// vector (never through a shell), with an optional time limit after which it is killed.
#include <chrono>
#include <cstddef>
#include <filesystem>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "platform/process_spawn.hpp"

namespace dv::platform {

struct RunOptions {
  EnvironmentAdditions environment;
  // Past it the child and every process of its group are killed; none waits for ever.
  std::optional<std::chrono::milliseconds> timeout;
  // Most bytes kept of each output; the rest is read and dropped so the child never blocks on it.
  std::size_t max_output = 1 << 20;
};

struct RunResult {
  int exit_code = 0;       // the code it exited with; 128 + the signal number when a signal ended it
  bool timed_out = false;  // it was killed because the time limit passed
  std::string out;         // standard output
  std::string err;         // standard error
};

// Starts the program in a process group of its own, standard input on /dev/null, and waits for it.
// The system's error text when it cannot be started.
std::variant<RunResult, std::string> run_process(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace dv::platform
