// The Codex and WorkBuddy sources over the fixture home.
#include <gtest/gtest.h>

#include <zstd.h>

#include "monitor_test_support.hpp"
#include "sources/codex_source.hpp"
#include "sources/workbuddy_source.hpp"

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

TEST(CodexSource, CompressedRolloutsAreReadAndAPlainCopyWins) {
  test::ScopedTz tz;
  FixtureHome f;
  const fs::path plain = f.home / (".codex/sessions/2026/12/14/rollout-2026-12-14T10-00-00-" + kA + ".jsonl");
  const fs::path packed = fs::path(plain.string() + ".zst");
  const std::string text = test::read_text(plain);
  test::write_text(packed, test::zstd_of(text));
  test::write_text(f.home / ".codex/.codex-global-state.json", "{\"pinned-thread-ids\":[\"" + kA + "\"]}");
  CodexSource codex(f.home / ".codex", f.home / ".codex/sessions");
  EXPECT_EQ(codex.rollout_files({kA}).at(kA), std::vector<fs::path>{plain});
  fs::remove(plain);
  EXPECT_EQ(codex.rollout_files({kA}).at(kA), std::vector<fs::path>{packed});
  CodexSlots s = codex.read(tp("2026-12-14T09:01:00Z"));
  EXPECT_EQ(s.daily, 25500);
  EXPECT_EQ(s.states[0], 2);
  // A damaged archive reads as a failed transcript, keeping what was counted.
  const std::string z = test::zstd_of(text);
  test::write_text(packed, z.substr(0, z.size() / 2));
  s = codex.read(tp("2026-12-14T09:01:01Z"));
  EXPECT_EQ(s.results[0].error, kTranscriptReadFailed);
  EXPECT_EQ(s.daily, 25500);
}

// Lines of a Codex desktop rollout, for threads written over several pages.
std::string codex_meta(const std::string& id, const char* at, const char* originator = "Codex Desktop") {
  return R"({"timestamp":")" + std::string(at) + R"(","type":"session_meta","payload":{"id":")" + id +
         R"(","cwd":"/home/u/release","originator":")" + originator + "\"}}\n";
}
std::string codex_event(const char* at, const std::string& payload) {
  return R"({"timestamp":")" + std::string(at) + R"(","type":"event_msg","payload":)" + payload + "}\n";
}
std::string codex_total(const char* at, int total) {
  const std::string usage = R"({"input_tokens":)" + std::to_string(total) +
                            R"(,"cached_input_tokens":0,"output_tokens":0,"total_tokens":)" + std::to_string(total) +
                            "}";
  return codex_event(
      at, R"({"type":"token_count","info":{"total_token_usage":)" + usage + R"(,"last_token_usage":)" + usage + "}}");
}

// A thread whose rollout goes on in later pages: the pages are one stream, so the running total
// of a page counts only what it adds, and the title and turn carry over from the first page.
TEST(CodexSource, AThreadOverSeveralPagesIsReadWhole) {
  test::ScopedTz tz;
  test::TempDir dir;
  const std::string id = "019b1c2d-0000-7000-8000-0000000000f1";
  const fs::path day = dir.path / ".codex/sessions/2026/12/14";
  const fs::path first = dir.path / (".codex/sessions/2026/12/13/rollout-2026-12-13T20-00-00-" + id + ".jsonl");
  const fs::path second = day / ("rollout-2026-12-14T09-05-00-" + id + "_r2.jsonl");
  const fs::path third = day / ("rollout-2026-12-14T09-20-00-" + id + "_r3.jsonl");
  test::write_text(dir.path / ".codex/.codex-global-state.json", "{\"pinned-thread-ids\":[\"" + id + "\"]}");
  test::write_text(
      first, codex_meta(id, "2026-12-13T20:00:00.000Z") +
                 codex_event("2026-12-13T20:00:01.000Z", R"({"type":"user_message","message":"Ship the release"})") +
                 codex_total("2026-12-13T20:05:00.000Z", 1000) +  // yesterday's
                 codex_total("2026-12-14T09:00:00.000Z", 1200));
  test::write_text(second, codex_meta(id, "2026-12-14T09:05:00.000Z") +
                               codex_event("2026-12-14T09:05:01.000Z", R"({"type":"task_started","turn_id":"t-2"})") +
                               codex_total("2026-12-14T09:06:00.000Z", 1500));
  // A later page of the command-line tool is no page of the desktop thread.
  test::write_text(
      day / ("rollout-2026-12-14T09-10-00-" + id + "_cli.jsonl"),
      codex_meta(id, "2026-12-14T09:10:00.000Z", "codex_cli_rs") + codex_total("2026-12-14T09:10:01.000Z", 9000));
  CodexSource codex(dir.path / ".codex", dir.path / ".codex/sessions");
  EXPECT_EQ(codex.rollout_files({id}).at(id), (std::vector<fs::path>{first, second}));

  CodexSlots s = codex.read(tp("2026-12-14T09:08:00Z"));
  EXPECT_EQ(s.daily, 200 + 300);
  EXPECT_EQ(s.results[0].tokens, 1500);
  EXPECT_EQ(s.states[0], 1);  // the turn the second page started
  EXPECT_EQ(s.tasks[0].title, "Ship the release");

  test::append_text(second, codex_total("2026-12-14T09:07:00.000Z", 1700));
  EXPECT_EQ(codex.read(tp("2026-12-14T09:08:01Z")).daily, 700);
  test::write_text(third, codex_meta(id, "2026-12-14T09:20:00.000Z") + codex_total("2026-12-14T09:21:00.000Z", 1900) +
                              codex_event("2026-12-14T09:21:01.000Z", R"({"type":"task_complete","turn_id":"t-2"})"));
  s = codex.read(tp("2026-12-14T09:22:00Z"));
  EXPECT_EQ(s.daily, 900);
  EXPECT_EQ(s.states[0], 2);

  // An earlier page rewritten: the thread is read again, and what was counted today stays counted.
  test::write_text(first, codex_meta(id, "2026-12-13T20:00:00.000Z") + codex_total("2026-12-14T09:00:00.000Z", 1200));
  s = codex.read(tp("2026-12-14T09:22:01Z"));
  EXPECT_EQ(s.daily, 1900);
  EXPECT_EQ(s.states[0], 2);
}

// A rollout caught before its first line was written is no desktop page yet; once the line is
// there, the next cycle finds it, though no file was made or moved meanwhile.
TEST(CodexSource, ARolloutCaughtEmptyIsTestedAgainOnceWritten) {
  test::ScopedTz tz;
  test::TempDir dir;
  const std::string id = "019b1c2d-0000-7000-8000-0000000000f2";
  const fs::path rollout = dir.path / (".codex/sessions/2026/12/14/rollout-2026-12-14T09-00-00-" + id + ".jsonl");
  test::write_text(dir.path / ".codex/.codex-global-state.json", "{\"pinned-thread-ids\":[\"" + id + "\"]}");
  test::write_text(rollout, "");
  CodexSource codex(dir.path / ".codex", dir.path / ".codex/sessions");
  EXPECT_EQ(codex.read(tp("2026-12-14T09:01:00Z")).results[0].tokens, 0);
  test::append_text(rollout, codex_meta(id, "2026-12-14T09:00:00.000Z") + codex_total("2026-12-14T09:00:30.000Z", 800));
  EXPECT_EQ(codex.read(tp("2026-12-14T09:01:01Z")).results[0].tokens, 800);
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
