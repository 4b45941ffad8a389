#pragma once
// A private X server for one test process, so that tests running side by side never share a
// screen, a pointer or a stacking order.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/bounded_wait.hpp"

extern char** environ;

namespace dv::test {

// An X server of this test process; DISPLAY points at it while it lives.
class PrivateXvfb {
 public:
  explicit PrivateXvfb(const std::string& screen = "1600x1000x24") {
    // A server that never reports its display is replaced once: a test waits for it, not for ever.
    for (int attempt = 0; attempt < 2 && display_.empty(); ++attempt) start(screen);
    if (display_.empty()) return;
    for (const char* name : kVariables)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  // The display settings go back as they were, so a later test in this process finds its own screen.
  ~PrivateXvfb() {
    stop();
    if (display_.empty()) return;
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  static constexpr std::chrono::seconds kReportLimit{45};

  void start(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen,          "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // clears close-on-exec for the server
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    bool reported = false;
    const auto deadline = std::chrono::steady_clock::now() + kReportLimit;
    for (char c; pid_ > 0 && !reported;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!readable_within(fds[0], left, "Xvfb reporting its display number") || ::read(fds[0], &c, 1) != 1) break;
      if (!(reported = c == '\n')) number.push_back(c);
    }
    ::close(fds[0]);
    if (!reported || number.empty()) {
      stop();
      return;
    }
    display_ = ":" + number;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    reap_within(pid_, std::chrono::seconds(30), "Xvfb ending after SIGTERM");
    pid_ = -1;
  }

  static constexpr const char* kVariables[] = {"DISPLAY", "GDK_BACKEND", "WAYLAND_DISPLAY"};
  pid_t pid_ = -1;
  std::string display_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace dv::test
