// The Codex and WorkBuddy sources over the fixture home.
#include <gtest/gtest.h>

#include <zstd.h>

#include "codex_source.hpp"
#include "monitor_test_support.hpp"
#include "workbuddy_source.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using test::tp;

const std::string kA = "019b1c2d-0000-7000-8000-000000000001", kB = "019b1c2d-0000-7000-8000-000000000002",
                  kC = "019b1c2d-0000-7000-8000-000000000003", kD = "019b1c2d-0000-7000-8000-000000000004";

// A copy of the fixture home, so tests may set write times and change files.
struct FixtureHome {
  test::TempDir dir;
  fs::path home = dir.path / "home";
  FixtureHome() {
    fs::copy(test::fixture("home"), home, fs::copy_options::recursive);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(home / ".workbuddy/profile-old/sidebar-list-snapshot.json", now - std::chrono::hours(2));
    fs::last_write_time(home / ".workbuddy/profile-new/sidebar-list-snapshot.json", now - std::chrono::hours(1));
    fs::last_write_time(home / ".workbuddy/projects/old/c5abc.jsonl", now - std::chrono::hours(3));
  }
};

TEST(CodexSource, FirstFourPinnedDesktopThreadsFillTheSlots) {
  test::ScopedTz tz;
  FixtureHome f;
  CodexSource codex(f.home / ".codex", f.home / ".codex/sessions");
  EXPECT_EQ(codex.pinned_thread_ids().size(), 6u);
  const CodexSlots s = codex.read(tp("2026-12-14T09:35:00Z"));
  EXPECT_EQ(s.threads, (std::vector<std::string>{kA, kB, kC, kD}));
  EXPECT_EQ(s.win, 4);
  EXPECT_EQ(s.states, (SlotStates{0, 0, 1, 1}));  // B has only a command-line rollout
  EXPECT_EQ(s.daily, 25500 + 700 + 1000);
  EXPECT_EQ(s.daily_new, 5500 + 300 + 500);
  ASSERT_EQ(s.tasks.size(), 4u);
  EXPECT_EQ(s.tasks[0].title, "Fix the flaky test (index)");  // the index title wins
  EXPECT_EQ(s.tasks[1].id, kB);
  EXPECT_EQ(s.tasks[1].title, "");
  EXPECT_EQ(s.tasks[2].title, "Refactor the engine");
  EXPECT_EQ(s.tasks[2].activity, "调用工具: apply_patch");
  EXPECT_EQ(codex_window_line(s),
            "任务窗口 4 个：槽1=任务1[空闲] | 槽2=任务2[空闲] | 槽3=任务3[运行] | 槽4=任务4[运行]");
}

TEST(CodexSource, MissingOrBrokenStateAndUnsafeIdsGiveNoSlots) {
  test::ScopedTz tz;
  FixtureHome f;
  CodexSource codex(f.home / ".codex", f.home / ".codex/sessions");
  const std::pair<const char*, size_t> cases[] = {
      {"{", 0}, {R"({"pinned-thread-ids":"x"})", 0}, {R"({"pinned-thread-ids":["", 5, "a b/../x?y"]})", 1}};
  for (const auto& [text, pins] : cases) {
    test::write_text(f.home / ".codex/.codex-global-state.json", text);
    const auto s = codex.read(tp("2026-12-14T09:35:00Z"));
    EXPECT_EQ(s.win, static_cast<int>(pins)) << text;
    EXPECT_EQ(s.daily, 0) << text;
  }
  EXPECT_TRUE(codex.rollout_files({"a b/../x?y", "*", kA + "*"}).empty());
  fs::remove(f.home / ".codex/.codex-global-state.json");
  const auto s = codex.read(tp("2026-12-14T09:35:00Z"));
  EXPECT_EQ(s.states, (SlotStates{3, 3, 3, 3}));
  EXPECT_EQ(codex_window_line(s), "任务窗口 0 个：Codex 未运行");
}

std::string zstd_of(const std::string& bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
  return out;
}

TEST(CodexSource, CompressedRolloutsAreReadAndAPlainCopyWins) {
  test::ScopedTz tz;
  FixtureHome f;
  const fs::path plain = f.home / (".codex/sessions/2026/12/14/rollout-2026-12-14T10-00-00-" + kA + ".jsonl");
  const fs::path packed = fs::path(plain.string() + ".zst");
  const std::string text = test::read_text(plain);
  test::write_text(packed, zstd_of(text));
  test::write_text(f.home / ".codex/.codex-global-state.json", "{\"pinned-thread-ids\":[\"" + kA + "\"]}");
  CodexSource codex(f.home / ".codex", f.home / ".codex/sessions");
  EXPECT_EQ(codex.rollout_files({kA}).at(kA), plain);
  fs::remove(plain);
  EXPECT_EQ(codex.rollout_files({kA}).at(kA), packed);
  CodexSlots s = codex.read(tp("2026-12-14T09:01:00Z"));
  EXPECT_EQ(s.daily, 25500);
  EXPECT_EQ(s.states[0], 2);
  // A damaged archive reads as a failed transcript, keeping what was counted.
  const std::string z = zstd_of(text);
  test::write_text(packed, z.substr(0, z.size() / 2));
  s = codex.read(tp("2026-12-14T09:01:01Z"));
  EXPECT_EQ(s.results[0].error, kTranscriptReadFailed);
  EXPECT_EQ(s.daily, 25500);
}

TEST(WorkBuddySource, NewestReadableSnapshotDecidesThePins) {
  test::ScopedTz tz;
  FixtureHome f;
  WorkBuddySource wb(f.home / ".workbuddy");
  const WorkBuddySlots s = wb.read(tp("2026-12-14T09:10:00Z"), true);
  EXPECT_EQ(s.snapshot_source, "sidebar-snapshot");
  EXPECT_EQ(s.threads, (std::vector<std::string>{"conv-aaaa1111", "c5abc"}));  // the archived pin is no slot
  EXPECT_EQ(s.win, 2);
  EXPECT_EQ(s.states, (SlotStates{1, 0, 3, 3}));  // status "working" keeps it running
  EXPECT_EQ(s.daily, 750 + 10);                   // c5abc: the newer transcript
  ASSERT_EQ(s.tasks.size(), 2u);
  EXPECT_EQ(s.tasks[0].title, "Ship the release");  // the snapshot title wins over the index
  EXPECT_EQ(s.tasks[0].project, "shop");
  EXPECT_EQ(s.tasks[1].project, "docs");
  EXPECT_EQ(workbuddy_order_line(s.threads), "WorkBuddy 置顶顺序变化: conv-aaa -> c5abc");

  const WorkBuddySlots closed = wb.read(tp("2026-12-14T09:10:00Z"), false);
  EXPECT_EQ(closed.states, (SlotStates{3, 3, 3, 3}));
  EXPECT_EQ(closed.win, 2);
  EXPECT_EQ(closed.daily, 0);
}

TEST(WorkBuddySource, MigrationMarkerHidesTheOldStorage) {
  FixtureHome f;
  fs::remove_all(f.home / ".workbuddy/profile-old");
  const fs::path ldb = f.home / ".workbuddy/app/session/Local Storage/leveldb";
  // One batch putting the pinned list (as LevelDB lays out a log record).
  const std::string key = std::string("_file://\x00\x01workbuddy-pinned-conversations", 40),
                    value = "\x01[{\"id\":\"conv-legacy\"}]";
  std::string payload =
      std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0", 12) + '\x01' + char(key.size()) + key + char(value.size()) + value;
  test::write_text(ldb / "000003.log",
                   "CRC!" + std::string(1, char(payload.size())) + std::string(1, '\0') + '\x01' + payload);
  WorkBuddySource wb(f.home / ".workbuddy");
  EXPECT_EQ(wb.snapshot().pinned, (std::vector<std::string>{"conv-legacy"}));
  test::write_text(f.home / ".workbuddy/.legacy-localstorage-migration.done", "");
  const auto snap = wb.snapshot();
  EXPECT_TRUE(snap.pinned.empty());
  EXPECT_EQ(snap.source, "snapshot-unavailable");
}

}  // namespace
}  // namespace dv::monitor
