#pragma once
// A dbus-daemon of the test's own (never the machine's system bus), made the system bus of this
// process through DBUS_SYSTEM_BUS_ADDRESS (or, with `as_system` false, only handed to the programs
// the test starts), and gone with the fixture, or with the thread that made it (an aborted test).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace dv::test {

class PrivateBus {
 public:
  explicit PrivateBus(bool as_system = true) : as_system_(as_system) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string listen = "--address=unix:path=" + (dir_.path / "bus").string();
    char prog[] = "/usr/bin/dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char print[] = "--print-address=1";
    char* argv[] = {prog, session, listen.data(), nofork, print, nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The daemon ends with the test, even one that aborts: else it keeps the test's output open
      // and whoever reads it (CTest) waits for it.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      if (::dup2(out[1], 1) < 0) ::_exit(127);
      ::execve(prog, argv, environ);
      ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (pid_ < 0 || line.empty()) throw std::runtime_error("dbus-daemon did not start");
    address_ = line;
    if (as_system_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }

  ~PrivateBus() {
    if (as_system_) ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  bool as_system_;
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace dv::test
