/*
 * Checks when PathWatch reports a change, using real files in a temporary folder and a clock moved
 * by hand. Asking takes the pending notices, so most tests change something, expect one yes and
 * then, where it matters, a no. changed() gives the plain answer, while changes() also names the
 * folders or says that everything must be looked at again. The first question always reports a
 * change, so each test asks once before its real steps.
 */
#include "platform/path_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "platform/readable_wait.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace dv;
using namespace dv::platform;
using namespace std::chrono_literals;

namespace {

// Appends, creating the file when it is missing; the stream closes within the statement, so the
// write is complete before the next question.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::app) << text; }

// The clock moves only through advance(), so the safety interval cannot run out by itself during a
// slow test.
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
  // Only the write time changes here, the content stays the same.
  fs::last_write_time(dir.path / "tree/2026/12/a.jsonl", fs::file_time_type::clock::now() - 1h);
  EXPECT_TRUE(w.changed());

  // Removing the tree touches several entries, yet a single question takes all the notices and the
  // next one is quiet.
  fs::remove_all(dir.path / "tree/2026");
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());
  write(dir.path / "beside.txt", "outside the tree");
  EXPECT_FALSE(w.changed());
}

// Without writes, only entries made, removed or moved count, each naming the folder it happened in;
// new folders are watched before the answer, and a folder moving with what it holds asks for everything.
TEST_F(Watch, WithoutWritesEntriesCountForTheirOwnFolder) {
  const fs::path t = dir.path / "tree";
  fs::create_directories(t / "a");
  fs::create_directories(t / "b");
  write(t / "a/x.jsonl", "x");
  PathWatch w({t}, clock, {.recursive = true, .writes = false});
  EXPECT_TRUE(w.changes().everything);
  // The steps run in order on one tree and each builds on what the earlier ones left: y.jsonl must
  // exist before it is moved, and c/d before it gets a second file. Creating c/d with a file in it
  // names only the tree's root, since c was not yet watched; removing it later names the root, c
  // and c/d, which by then are.
  const struct {
    const char* what;
    std::function<void()> act;
    std::set<fs::path> folders;
    bool everything = false;
  } steps[] = {
      {"append to a known file", [&] { write(t / "a/x.jsonl", "more"); }, {}},
      {"new write time", [&] { fs::last_write_time(t / "a/x.jsonl", fs::file_time_type::clock::now() - 1h); }, {}},
      {"new file", [&] { write(t / "a/y.jsonl", "y"); }, {t / "a"}},
      {"file moved between folders", [&] { fs::rename(t / "a/y.jsonl", t / "b/y.jsonl"); }, {t / "a", t / "b"}},
      {"file removed", [&] { fs::remove(t / "b/y.jsonl"); }, {t / "b"}},
      {"new folders with a file", [&] { fs::create_directories(t / "c/d"), write(t / "c/d/z.jsonl", "z"); }, {t}},
      {"file in the new folder", [&] { write(t / "c/d/w.jsonl", "w"); }, {t / "c/d"}},
      {"append in the new folder", [&] { write(t / "c/d/w.jsonl", "w"); }, {}},
      {"folders removed", [&] { fs::remove_all(t / "c"); }, {t, t / "c", t / "c/d"}},
      {"folder moved", [&] { fs::rename(t / "a", t / "e"); }, {}, true},
      {"file in the moved folder", [&] { write(t / "e/v.jsonl", "v"); }, {t / "e"}},
  };
  for (const auto& step : steps) {
    step.act();
    const PathWatch::Changes c = w.changes();
    EXPECT_EQ(c.everything, step.everything) << step.what;
    // When everything is reported the folder list is not compared, because the answer no longer
    // depends on it.
    if (!step.everything) {
      EXPECT_EQ(c.folders, step.folders) << step.what;
    }
  }
}

TEST_F(Watch, WithoutRecursionOnlyTheFolderItselfCounts) {
  fs::create_directories(dir.path / "top/below");
  PathWatch w({dir.path / "top"}, clock, {});
  EXPECT_TRUE(w.changed());
  write(dir.path / "top/below/deep.txt", "x");
  // The file appeared in a subfolder, which does not count without recursion.
  EXPECT_FALSE(w.changed());
  write(dir.path / "top/here.txt", "x");
  EXPECT_TRUE(w.changed());
}

TEST_F(Watch, MissingPathIsAwaitedInItsNearestFolderAndThenWatched) {
  // Both the file and its folder are missing, so the watch starts at the temporary folder and has
  // to move closer as the path comes into being.
  const fs::path mailbox = dir.path / "monitor/ble_commands.txt";
  PathWatch w({mailbox}, clock, {});
  EXPECT_TRUE(w.changed());
  write(dir.path / "other.txt", "noise");  // the nearest existing folder holds other files
  EXPECT_FALSE(w.changed());

  fs::create_directories(dir.path / "monitor");
  EXPECT_TRUE(w.changed());
  write(dir.path / "monitor/live.json", "{}");
  // The folder exists now but the file does not, so a neighbour's arrival is still noise.
  EXPECT_FALSE(w.changed());
  write(mailbox, "K:1\n");
  EXPECT_TRUE(w.changed());
  write(mailbox, "K:2\n");  // the file itself is watched now
  EXPECT_TRUE(w.changed());
  // Emptying the file counts as a change just as appending does.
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
  // A zero timeout only looks: the first question has left nothing to read.
  EXPECT_EQ(wait_readable(fds, 0ms), std::nullopt);
  write(dir.path / "box.txt", "K:1\n");
  // The result is the index of the readable descriptor, 0 being the only one passed; the 10
  // seconds are just an upper bound.
  EXPECT_EQ(wait_readable(fds, 10s), std::optional<std::size_t>(0));
  EXPECT_TRUE(w.changed());
  EXPECT_EQ(wait_readable(fds, 0ms), std::nullopt);  // taken
}

TEST_F(Watch, SafetyIntervalWalksAnyway) {
  PathWatch w({dir.path}, clock, {.recursive = true, .safety = 30s});
  EXPECT_TRUE(w.changed());
  clock.advance(29s);
  EXPECT_FALSE(w.changed());
  // 29s plus 1s is exactly the 30s interval, so reaching it is enough. The count then starts
  // again, which makes the next question quiet.
  clock.advance(1s);
  EXPECT_TRUE(w.changed());
  EXPECT_FALSE(w.changed());
  write(dir.path / "after.txt", "x");  // the watches outlive the safety walk
  // Naming only this folder shows that a notice gave the answer; a safety walk reports everything,
  // as the last line expects.
  EXPECT_EQ(w.changes().folders, std::set<fs::path>{dir.path});
  clock.advance(30s);
  EXPECT_TRUE(w.changes().everything);
}

TEST_F(Watch, PathWithNoFolderToWatchAlwaysWalks) {
  // A bare relative name has no folder part to wait in, and the process id makes it unlikely to
  // exist.
  PathWatch w({fs::path("no-such-folder-") += std::to_string(::getpid())}, clock, {});
  EXPECT_TRUE(w.changed());
  // With nothing watched there is no way to know that nothing changed, so the second question is
  // answered yes as well, and there is no descriptor to wait on.
  EXPECT_TRUE(w.changed());
  EXPECT_EQ(w.descriptor(), -1);
}

}  // namespace
