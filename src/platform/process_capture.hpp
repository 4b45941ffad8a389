#pragma once
// Running a program to its end for its output.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dv::platform {

// Runs the program (by absolute path, no shell, standard input on /dev/null) and returns its
// standard output trimmed at both ends followed by a line feed, or the empty text when it cannot be
// started, prints nothing, or runs longer than `limit` (it is then killed). Invalid UTF-8 becomes
// U+FFFD; the exit code and standard error are ignored.
std::string run_capture_stdout(const std::filesystem::path& program, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace dv::platform
