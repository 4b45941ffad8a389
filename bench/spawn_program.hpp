#pragma once
// Starts the desktop program for a benchmark run: its own home, data and cache folders below `dir`,
// stderr to /dev/null, the rest of the environment inherited plus `extra` ("NAME=value"), and
// `args` after the program's name; stops it with every process it started and removes `dir`.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include "process_memory.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace dv::bench {

// The child's pid, or -1 when it could not be started.
inline pid_t spawn_program(const std::filesystem::path& binary, const std::filesystem::path& dir,
                           const std::vector<std::string>& extra, const std::vector<std::string>& args = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const char* k : {"APPDATA=", "LOCALAPPDATA=", "HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
    env.push_back(k + (dir / "home").string());
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{binary.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started ? pid : -1;
}

// Stops the program and waits until its web processes have ended too: they outlive it for a moment
// and write their storage below `dir` meanwhile, so a folder removed earlier comes back.
inline void stop_program(pid_t pid, const std::filesystem::path& dir) {
  std::vector<int> others;
  for (pid_t p : with_descendants(pid))
    if (p != pid)
      if (const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p, 0)); fd >= 0) others.push_back(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  for (const int fd : others) {
    pollfd gone{fd, POLLIN, 0};
    // Readable once the process has ended; a web process left running after 10 s is ended here.
    if (::poll(&gone, 1, 10'000) == 0) {
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      ::poll(&gone, 1, -1);
    }
    ::close(fd);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace dv::bench
