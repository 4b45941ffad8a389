#include "platform/path_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/readable_wait.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::platform;
using namespace std::chrono_literals;

namespace {

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::app) << text; }

struct Watch : ::testing::Test {
  dv::test::TempDir dir;
  ManualClock clock{std::chrono::system_clock::now()};
};

TEST_F(Watch, TreeChangesAtAnyDepthAndInNewFoldersCount) {
  fs::create_directories(dir.path / "tree/2026/12");
  write(dir.path / "tree/2026/12/a.jsonl", "x");
  PathWatch w({dir.path / "tree"}, clock, {.recursive = true});
  EXPECT_TRUE(w.changed());  // the first question always walks
  EXPECT_FALSE(w.changed());

  write(dir.path / "tree/2026/12/a.jsonl", "y");  // appended deep down
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());

  fs::create_directories(dir.path / "tree/2026/13");  // a new folder, then a file in it
  EXPECT_TRUE(w.changed());
  write(dir.path / "tree/2026/13/b.jsonl", "z");
  EXPECT_TRUE(w.changed());
  fs::last_write_time(dir.path / "tree/2026/12/a.jsonl", fs::file_time_type::clock::now() - 1h);
  EXPECT_TRUE(w.changed());

  fs::remove_all(dir.path / "tree/2026");
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());
  write(dir.path / "beside.txt", "outside the tree");
  EXPECT_FALSE(w.changed());
}

TEST_F(Watch, WithoutRecursionOnlyTheFolderItselfCounts) {
  fs::create_directories(dir.path / "top/below");
  PathWatch w({dir.path / "top"}, clock, {});
  EXPECT_TRUE(w.changed());
  write(dir.path / "top/below/deep.txt", "x");
  EXPECT_FALSE(w.changed());
  write(dir.path / "top/here.txt", "x");
  EXPECT_TRUE(w.changed());
}

TEST_F(Watch, MissingPathIsAwaitedInItsNearestFolderAndThenWatched) {
  const fs::path mailbox = dir.path / "monitor/ble_commands.txt";
  PathWatch w({mailbox}, clock, {});
  EXPECT_TRUE(w.changed());
  write(dir.path / "other.txt", "noise");  // the nearest existing folder holds other files
  EXPECT_FALSE(w.changed());

  fs::create_directories(dir.path / "monitor");
  EXPECT_TRUE(w.changed());
  write(dir.path / "monitor/live.json", "{}");
  EXPECT_FALSE(w.changed());
  write(mailbox, "K:1\n");
  EXPECT_TRUE(w.changed());
  write(mailbox, "K:2\n");  // the file itself is watched now
  EXPECT_TRUE(w.changed());
  fs::resize_file(mailbox, 0);
  EXPECT_TRUE(w.changed());
  write(dir.path / "monitor/live.json", "{}");
  EXPECT_FALSE(w.changed());

  fs::remove(mailbox);  // gone: awaited again
  EXPECT_TRUE(w.changed());
  write(mailbox, "K:3\n");
  EXPECT_TRUE(w.changed());
}

TEST_F(Watch, DescriptorTurnsReadableOnANotice) {
  PathWatch w({dir.path / "box.txt"}, clock, {});
  EXPECT_TRUE(w.changed());
  const int fds[] = {w.descriptor()};
  ASSERT_GE(fds[0], 0);
  EXPECT_EQ(wait_readable(fds, 0ms), std::nullopt);
  write(dir.path / "box.txt", "K:1\n");
  EXPECT_EQ(wait_readable(fds, 10s), std::optional<std::size_t>(0));
  EXPECT_TRUE(w.changed());
  EXPECT_EQ(wait_readable(fds, 0ms), std::nullopt);  // taken
}

TEST_F(Watch, SafetyIntervalWalksAnyway) {
  PathWatch w({dir.path}, clock, {.recursive = true, .safety = 30s});
  EXPECT_TRUE(w.changed());
  clock.advance(29s);
  EXPECT_FALSE(w.changed());
  clock.advance(1s);
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());
}

TEST_F(Watch, PathWithNoFolderToWatchAlwaysWalks) {
  PathWatch w({fs::path("no-such-folder-") += std::to_string(::getpid())}, clock, {});
  EXPECT_TRUE(w.changed());
  EXPECT_TRUE(w.changed());
  EXPECT_EQ(w.descriptor(), -1);
}

}  // namespace
