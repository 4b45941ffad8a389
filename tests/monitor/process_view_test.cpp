// The process view's scans and its executables kept by pid and start time, on a manual clock and
// a process list in memory.
#include "sources/process_view.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "monitor_test_support.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;

// A name longer than the kernel keeps: only its executable tells it from its namesakes.
constexpr std::string_view kName = "AgentDesktopHelper";

struct ScannedView : ::testing::Test {
  ManualClock clock{test::tp("2026-12-14T09:35:00Z")};
  const WallTime t1 = test::tp("2026-12-14T08:00:00Z"), t2 = test::tp("2026-12-14T09:00:00Z");
  std::vector<platform::ProcessEntry> listed;
  std::map<int, std::string> executables;  // by pid, as the system would answer now
  std::map<int, int> reads;                // executable links read, by pid
  int scans = 0;
  ScannedProcesses view{clock,
                        [this] {
                          ++scans;
                          return listed;
                        },
                        [this](int pid) -> std::optional<std::filesystem::path> {
                          ++reads[pid];
                          const auto it = executables.find(pid);
                          if (it == executables.end()) return std::nullopt;
                          return "/opt/agent/" + it->second;
                        },
                        [this](int pid) {
                          for (const auto& p : listed)
                            if (p.pid == pid) return true;
                          return false;
                        }};

  void run(int pid, WallTime start, std::string executable) {
    listed.push_back({pid, std::string(executable.substr(0, platform::kShortNameLength)), start});
    executables[pid] = std::move(executable);
  }
  std::set<int> named() {
    std::set<int> out;
    for (const auto& p : view.named(kName)) out.insert(p.pid);
    return out;
  }
  void next_second() { clock.advance(1s); }
};

TEST_F(ScannedView, OneScanASecondServesEveryQuestion) {
  run(10, t1, std::string(kName));
  EXPECT_EQ(named(), (std::set<int>{10}));
  EXPECT_TRUE(view.running(kName));
  EXPECT_TRUE(view.alive(10));
  EXPECT_EQ(scans, 1);
  next_second();
  EXPECT_FALSE(view.alive(11));
  EXPECT_EQ(scans, 2);
}

TEST_F(ScannedView, AnExecutableIsReadOnceAProcessAndAnewForAReusedPid) {
  run(10, t1, std::string(kName));
  run(11, t1, "AgentDesktopHelperUpdater");  // the same short name, another program
  EXPECT_EQ(named(), (std::set<int>{10}));
  next_second();
  EXPECT_EQ(named(), (std::set<int>{10}));
  EXPECT_EQ(reads, (std::map<int, int>{{10, 1}, {11, 1}}));  // kept from the first scan

  // A process seen for the first time is read; one that ended is dropped.
  run(12, t2, std::string(kName));
  std::erase_if(listed, [](const auto& p) { return p.pid == 11; });
  next_second();
  EXPECT_EQ(named(), (std::set<int>{10, 12}));
  EXPECT_EQ(reads, (std::map<int, int>{{10, 1}, {11, 1}, {12, 1}}));

  // Pid 10 ends and the id is handed to another program: its new start time reads it anew.
  listed.clear();
  run(10, t2, "AgentDesktopHelperUpdater");
  run(12, t2, std::string(kName));
  next_second();
  EXPECT_EQ(named(), (std::set<int>{12}));
  EXPECT_EQ(reads[10], 2);

  // What was kept of pid 11 went with it: listed again, even as it was, it is read again.
  run(11, t1, std::string(kName));
  next_second();
  EXPECT_EQ(named(), (std::set<int>{11, 12}));
  EXPECT_EQ(reads[11], 2);
}

}  // namespace
}  // namespace dv::monitor
