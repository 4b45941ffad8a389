#pragma once
// Waits of test fixtures on their helper processes, each with a limit, so that a helper that never
// answers fails the test with a line naming what it waited for instead of hanging the whole run.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {  // glibc 2.36 declares these without C linkage for C++
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace dv::test {

// Whether fd has something to read (or its writers are gone) within `limit`; says `what` on stderr
// when it does not.
inline bool readable_within(int fd, std::chrono::milliseconds limit, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0) break;
    if (errno != EINTR) break;
  }
  std::fprintf(stderr, "test fixture: %s: nothing within %lld ms\n", what, static_cast<long long>(limit.count()));
  return false;
}

// Reaps a child that should be ending; one still there after `grace` is named and killed.
inline void reap_within(pid_t pid, std::chrono::milliseconds grace, const char* what) {
  if (pid <= 0) return;
  if (const int fd = ::pidfd_open(pid, 0); fd >= 0) {
    if (!readable_within(fd, grace, what)) ::kill(pid, SIGKILL);
    ::close(fd);
  }
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace dv::test
