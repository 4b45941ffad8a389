#pragma once
// Starting a program by absolute path without a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/expected.hpp"

namespace dv::platform {

// Variables set for a child on top of this process's environment (a name given here replaces ours).
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// The argument and environment arrays a program is started with: the program, then its arguments;
// this process's environment with the additions. They own their texts.
class ExecArrays {
 public:
  ExecArrays(const std::filesystem::path& program, const std::vector<std::string>& args,
             const EnvironmentAdditions& environment);
  ExecArrays(const ExecArrays&) = delete;
  ExecArrays& operator=(const ExecArrays&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> arg_texts_, env_texts_;
  std::vector<char*> argv_, envp_;
};

// Starts the program in a session of its own, with standard input and output on /dev/null,
// standard error appended to `stderr_file` (else /dev/null), no descriptor of ours inherited and
// default signal handling. Returns its process id, or the system's error text. The caller collects
// its exit.
std::variant<int, std::string> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& stderr_file = std::nullopt,
                                             const EnvironmentAdditions& environment = {});

// As spawn_process, without waiting for it; its exit is collected in the background so it never
// lingers as a zombie. The system's error text when it cannot be started.
Expected<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const EnvironmentAdditions& environment = {});

}  // namespace dv::platform
