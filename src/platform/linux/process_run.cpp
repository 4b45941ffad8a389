/*
 * Runs a program and blocks until it ends, without a time limit. Its standard input and output go
 * to /dev/null, while standard error stays the caller's. The result is a ProcessExit once the
 * child is reaped, or a message naming the program when the spawn or the wait fails.
 */
#include "platform/process_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace dv::platform {

std::variant<ProcessExit, std::string> run_and_wait(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args) {
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, so rc is used here and not errno.
  if (rc != 0) return program.string() + ": " + std::strerror(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return program.string() + ": " + std::strerror(errno);
  }
  // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status)) return ProcessExit{128 + WTERMSIG(status)};
  return ProcessExit{WEXITSTATUS(status)};
}

}  // namespace dv::platform
