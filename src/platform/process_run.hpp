#pragma once
// Running a program by absolute path without a shell and waiting for its end.
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace dv::platform {

struct ProcessExit {
  int code = 0;  // the exit code, or 128 + the signal that ended it
};

// Runs the program with standard input and output on /dev/null and waits for it. The system's
// error text when it cannot be started.
std::variant<ProcessExit, std::string> run_and_wait(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args);

}  // namespace dv::platform
