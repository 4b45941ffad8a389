// Spaced rewrites of the token histories on a manual clock: what waits, when it goes out, and
// that it always does.
#include "common/paced_file.hpp"

#include <gtest/gtest.h>

#include "monitor_test_support.hpp"
#include "state/daily_history.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives a paced file, and the daily history built on it, with a clock that moves only when a test
// advances it, so writes in a row fall at the same instant. Each test compares what a call returns
// with what the file on disk then holds. Tests that check the write on closing put the object in
// an inner block and read the file after it.
struct Paced : ::testing::Test {
  test::TempDir dir;
  fs::path file = dir.path / "history.json";
  ManualClock clock{test::tp("2026-12-14T09:35:00Z")};
  // A missing file reads as "(none)", which keeps it apart from an empty one.
  std::string on_disk() { return fs::exists(file) ? test::read_text(file) : "(none)"; }
};

TEST_F(Paced, AChangeWithinTheSpacingWaitsAndArrivesOnTheFirstWriteAfterIt) {
  PacedFile paced(file, clock);
  EXPECT_TRUE(paced.write("A"));  // the first text goes out at once
  EXPECT_EQ(on_disk(), "A");
  clock.advance(1s);
  EXPECT_FALSE(paced.write("B"));
  EXPECT_TRUE(paced.pending());
  clock.advance(2s);
  EXPECT_FALSE(paced.write("C"));
  EXPECT_EQ(on_disk(), "A");
  // 1s + 2s have passed, so this lands exactly one spacing after "A": the limit itself is enough.
  // "B" never reaches the disk, since "C" took its place while waiting.
  clock.advance(PacedFile::kSpacing - 3s);
  EXPECT_TRUE(paced.write("C"));  // nothing changed since: the waiting text still goes out
  EXPECT_EQ(on_disk(), "C");
  EXPECT_FALSE(paced.pending());
}

TEST_F(Paced, WhatWaitsIsWrittenByFlushAtOnceOrWhenTheFileIsClosed) {
  {
    PacedFile paced(file, clock);
    paced.write("A");
    paced.write("B");
    EXPECT_TRUE(paced.flush());
    EXPECT_EQ(on_disk(), "B");
    EXPECT_FALSE(paced.flush());  // nothing waits
    EXPECT_TRUE(paced.write("new day", /*at_once=*/true));
    EXPECT_EQ(on_disk(), "new day");
    // The clock has not moved since "new day" went out, so "D" can only wait, and the end of the
    // block must write it.
    paced.write("D");
    EXPECT_EQ(on_disk(), "new day");
  }
  EXPECT_EQ(on_disk(), "D");
}

TEST_F(Paced, TheTextTheFileHoldsIsNotWrittenAgainUntilForgotten) {
  PacedFile paced(file, clock);
  paced.write("A");
  paced.write("B");
  EXPECT_FALSE(paced.write("A"));  // back to what the file holds: nothing waits
  EXPECT_FALSE(paced.pending());
  fs::remove(file);
  clock.advance(PacedFile::kSpacing);
  // The spacing is over and the file is gone, yet nothing is written: the text is compared with
  // the one remembered from the last write, not with the disk.
  EXPECT_FALSE(paced.write("A"));
  EXPECT_EQ(on_disk(), "(none)");
  paced.forget();
  EXPECT_TRUE(paced.write("A"));
  EXPECT_EQ(on_disk(), "A");
}

TEST_F(Paced, AFailedWriteKeepsItsTextForTheNextTry) {
  const fs::path inside = dir.path / "gone" / "history.json";
  PacedFile paced(inside, clock);
  // The folder "gone" does not exist, so the write throws; the flush below needs no text passed
  // again.
  EXPECT_ANY_THROW(paced.write("A"));
  EXPECT_TRUE(paced.pending());
  fs::create_directories(inside.parent_path());
  EXPECT_TRUE(paced.flush());
  EXPECT_EQ(test::read_text(inside), "A");
}

TEST_F(Paced, DailyHistoryTotalsWithinTheSpacingArriveLaterAndADaysLastAtOnce) {
  auto on_disk_totals = [&] {
    DailyHistory h;
    EXPECT_EQ(parse_daily_history(test::read_text(file), h), HistoryRead::ok);
    return h;
  };
  {
    DailyHistoryFile history(file, nullptr, clock);
    history.load(0);
    history.history()["2026-12-14"] = {100, 1};
    EXPECT_TRUE(history.save());
    clock.advance(1s);
    history.history()["2026-12-14"] = {200, 1};
    EXPECT_TRUE(history.save());  // taken, not written yet
    EXPECT_EQ(on_disk_totals().at("2026-12-14"), (DayTotals{100, 1}));
    clock.advance(PacedFile::kSpacing);
    // Totals are unchanged since the last save, but this call is what carries the waiting 200 to
    // disk.
    history.save();
    EXPECT_EQ(on_disk_totals().at("2026-12-14"), (DayTotals{200, 1}));
    history.history()["2026-12-14"] = {300, 1};
    EXPECT_TRUE(history.save(/*at_once=*/true));
    EXPECT_EQ(on_disk_totals().at("2026-12-14"), (DayTotals{300, 1}));
    // A new day alone does not skip the wait: without at_once, its total stays in memory until the
    // flush.
    history.history()["2026-12-15"] = {5, 0};
    history.save();
    EXPECT_FALSE(on_disk_totals().contains("2026-12-15"));
    EXPECT_TRUE(history.flush());
    EXPECT_EQ(on_disk_totals().at("2026-12-15"), (DayTotals{5, 0}));
    history.history()["2026-12-15"] = {6, 0};
    history.save();
  }
  EXPECT_EQ(on_disk_totals().at("2026-12-15"), (DayTotals{6, 0}));  // written when closed
}

}  // namespace
}  // namespace dv::monitor
