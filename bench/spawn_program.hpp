#pragma once
// Starts the desktop program for a benchmark run: its own home, data and cache folders below `dir`,
// stderr to /dev/null, the rest of the environment inherited plus `extra` ("NAME=value"), and
// `args` after the program's name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>  // environ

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

}  // namespace dv::bench
