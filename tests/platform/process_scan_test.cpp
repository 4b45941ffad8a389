#include "platform/process_scan.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

using namespace dv::platform;
using namespace std::chrono_literals;

namespace {

// A shell that waits for a line on its input, then becomes `sleep` in place (same pid).
struct Child {
  pid_t pid = -1;
  int input = -1;
  Child() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    const char* argv[] = {"/bin/sh", "-c", "read line; exec sleep 600", nullptr};
    if (posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[0]);
    input = fds[1];
  }
  ~Child() {
    if (input >= 0) ::close(input);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::optional<ProcessEntry> find(const std::vector<ProcessEntry>& list, pid_t pid) {
  for (const auto& p : list)
    if (p.pid == pid) return p;
  return std::nullopt;
}

// Scans until `done` holds for the child's entry (or its absence), for at most a minute.
template <class Done>
std::optional<ProcessEntry> scan_until(ProcessScanner& scanner, pid_t pid, Done done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  std::optional<ProcessEntry> entry;
  do {
    entry = find(scanner.scan(), pid);
    if (done(entry)) break;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < end);
  return entry;
}

}  // namespace

TEST(ProcessScanner, FollowsAProcessThroughAnExecAZombieAndItsEnd) {
  ProcessScanner scanner;
  Child child;
  ASSERT_GT(child.pid, 0);
  auto entry = scan_until(scanner, child.pid, [](const auto& e) { return e && e->short_name == "sh"; });
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->short_name, "sh");
  ASSERT_TRUE(entry->start_time);
  const auto started = *entry->start_time;
  EXPECT_TRUE(process_alive(child.pid));

  // Past its first scans the name is read at every kOldEvery-th scan: the exec shows within that
  // many scans of it, the start time stays.
  for (unsigned i = 0; i < ProcessScanner::kYoungScans; ++i) scanner.scan();
  ASSERT_EQ(::write(child.input, "go\n", 3), 3);
  const auto execed = std::chrono::steady_clock::now() + 60s;
  const auto is_sleep = [](const std::optional<ProcessEntry>& e) { return e && e->short_name == "sleep"; };
  while (!is_sleep(find(scan_processes(), child.pid)) && std::chrono::steady_clock::now() < execed)
    std::this_thread::sleep_for(10ms);
  unsigned scans = 0;
  do {
    entry = find(scanner.scan(), child.pid);
    ++scans;
  } while (entry && !is_sleep(entry) && scans < 2 * ProcessScanner::kOldEvery);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->short_name, "sleep");
  EXPECT_LE(scans, ProcessScanner::kOldEvery);
  EXPECT_EQ(entry->start_time, started);

  // Ended but not reaped: it may still be listed, and process_alive says what it is.
  ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_alive(child.pid));
  EXPECT_FALSE(find(scan_processes(), child.pid)) << "zombie listed by the one-off scan";

  ::waitpid(child.pid, nullptr, 0);
  const pid_t gone = child.pid;
  child.pid = -1;
  EXPECT_FALSE(scan_until(scanner, gone, [](const auto& e) { return !e; })) << "listed after its end";
}

TEST(ProcessScanner, ListsWhatAOneOffScanLists) {
  ProcessScanner scanner;
  scanner.scan();
  // Our own process and its name are in both, the second scan reading through kept descriptors.
  const auto kept = find(scanner.scan(), ::getpid());
  const auto once = find(scan_processes(), ::getpid());
  ASSERT_TRUE(kept);
  ASSERT_TRUE(once);
  EXPECT_EQ(kept->short_name, once->short_name);
  EXPECT_EQ(kept->start_time, once->start_time);
}

TEST(ProcessScanner, ListsAProcessStartedSinceTheLastScanButNoThread) {
  ProcessScanner scanner;
  scanner.scan();
  // Started between two scans: the next scan lists the process, never the thread.
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    tid = ::gettid();
    tid.notify_one();
    done.wait(false);
  });
  tid.wait(0);
  Child child;
  ASSERT_GT(child.pid, 0);
  const auto listed = scanner.scan();
  done = true;
  done.notify_one();
  thread.join();
  const auto entry = find(listed, child.pid);
  ASSERT_TRUE(entry);
  const auto once = find(scan_processes(), child.pid);
  ASSERT_TRUE(once);
  EXPECT_EQ(entry->start_time, once->start_time);
  EXPECT_TRUE(find(listed, ::getpid()));
  EXPECT_FALSE(find(listed, tid.load())) << "a thread listed as a process";
}
