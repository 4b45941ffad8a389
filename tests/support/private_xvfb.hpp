#pragma once
// A private X server for one test process, so that tests running side by side never share a
// screen, a pointer or a stacking order.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace dv::test {

// An X server of this test process; DISPLAY points at it while it lives.
class PrivateXvfb {
 public:
  explicit PrivateXvfb(const std::string& screen = "1600x1000x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string spec = screen;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd,        "-screen", "0", spec,
                                     "-nolisten",     "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    for (const char* name : kVariables)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  // The display settings go back as they were, so a later test in this process finds its own screen.
  ~PrivateXvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (display_.empty()) return;
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  static constexpr const char* kVariables[] = {"DISPLAY", "GDK_BACKEND", "WAYLAND_DISPLAY"};
  pid_t pid_ = -1;
  std::string display_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace dv::test
