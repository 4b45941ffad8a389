/*
 * Starts a program through posix_spawn in a session of its own, with input and output on /dev/null
 * and errors going to a file or to /dev/null. ExecArrays owns the strings behind the argument and
 * environment pointers, so it must outlive the spawn call. spawn_process returns a process id that
 * its caller has to reap, or an error text; spawn_detached leaves the reaping to a background
 * thread.
 */
#include "platform/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace dv::platform {

ExecArrays::ExecArrays(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const EnvironmentAdditions& environment) {
  arg_texts_.push_back(program.string());
  arg_texts_.insert(arg_texts_.end(), args.begin(), args.end());
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    // An inherited variable that is also in the additions is dropped: with PATH=/bin inherited and
    // PATH=/opt added, only PATH=/opt is passed on.
    if (std::none_of(environment.begin(), environment.end(), [&](const auto& a) { return a.first == name; }))
      env_texts_.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) env_texts_.push_back(name + "=" + value);
  // Pointers are taken only after both text vectors are full, since a later reallocation would
  // leave them dangling.
  for (auto& a : arg_texts_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_texts_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

std::variant<int, std::string> spawn_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& stderr_file,
                                             const EnvironmentAdditions& environment) {
  ExecArrays exec(program, args, environment);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderr_file)
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW,
                                     0644);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Actions run in the order added: the three standard descriptors are set first, then everything
  // from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec, so the child would otherwise start with the
  // parent's.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exec.argv()[0], &actions, &attr, exec.argv(), exec.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return program.string() + ": " + std::strerror(rc);
  return static_cast<int>(pid);
}

Expected<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                              const EnvironmentAdditions& environment) {
  auto started = spawn_process(program, args, std::nullopt, environment);
  if (auto* error = std::get_if<std::string>(&started)) return unexpected(std::move(*error));
  // Without a wait the ended child would stay a zombie; its exit status is dropped.
  std::thread([pid = std::get<int>(started)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace dv::platform
