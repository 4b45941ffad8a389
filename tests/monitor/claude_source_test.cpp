// The Claude Code desktop app's source over the fixture home: starred descriptors, the transcripts
// the app owns, slot states while the app runs and while it is closed, and the source's health.
#include "sources/claude_source.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "fake_processes.hpp"
#include "monitor_test_support.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using test::tp;
using testing::FakeProcesses;
using testing::FakeProcessView;

// CLI session ids of the fixture's starred sessions, newest activity first.
const std::string kShop = "7e0f1a2b-3c4d-4e5f-9a0b-1c2d3e4f5a6b";    // running, owned
const std::string kEngine = "5b9e8a40-1c2d-4e5f-8a9b-0c1d2e3f4a5b";  // interrupted, owned, with a subagent
const std::string kNotes = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";   // written on by the command line later
const std::string kDocs = "2c3d4e5f-6a7b-4c8d-9e0f-a1b2c3d4e5f6";    // claimed by two descriptors
const std::string kFifth = "3d4e5f6a-7b8c-4d9e-8f0a-b1c2d3e4f5a6";   // a fifth pin: never a slot

const fs::path kProjects = ".claude/projects";

struct ClaudeHome : ::testing::Test {
  test::ScopedTz tz;
  test::TempDir dir;
  fs::path home = dir.path / "home";
  ManualClock clock{tp("2026-12-14T09:25:00Z")};
  MonitorLog log{dir.path / "monitor.log", "", clock};
  FakeProcesses procs{clock};
  FakeProcessView view{procs};
  SourceHealthBook health{clock, log};
  std::unique_ptr<ClaudeSource> claude;

  void SetUp() override {
    fs::copy(test::fixture("home"), home, fs::copy_options::recursive);
    // Write times as the app and the command-line tool left them (a checkout sets its own).
    written(kProjects / "-home-u-engine" / (kEngine + ".jsonl"), "2026-12-14T09:10:00Z");
    written(kProjects / "-home-u-engine" / kEngine / "subagents/agent-a1b2c3d.jsonl", "2026-12-14T09:05:00Z");
    written(kProjects / "-home-u-shop" / (kShop + ".jsonl"), "2026-12-14T09:20:05Z");
    written(kProjects / "-home-u-notes" / (kNotes + ".jsonl"), "2026-12-14T08:02:00Z");  // 120 s after the app
    written(kProjects / "-home-u-docs" / (kDocs + ".jsonl"), "2026-12-14T06:59:30Z");
    claude = std::make_unique<ClaudeSource>(ClaudePaths{home / ".local/share/Claude-3p", home}, view, health);
  }
  void written(const fs::path& rel, std::string_view iso) {
    fs::last_write_time(home / rel, fs::file_time_type::clock::from_sys(tp(iso)));
  }
  std::string log_text() { return fs::exists(dir.path / "monitor.log") ? read_file(dir.path / "monitor.log") : ""; }
};

TEST_F(ClaudeHome, StarredCodeSessionsNewestFirst) {
  std::vector<std::string> ids;
  for (const auto& s : claude->pinned_sessions()) ids.push_back(s.cli_session_id);
  // Left out: an archived pin, "isStarred" as a text, a descriptor named for another session and a
  // pin of the other desktop mode. The upper-case CLI id is read in lower case.
  EXPECT_EQ(ids, (std::vector<std::string>{kShop, kEngine, kNotes, kDocs, kFifth}));
  const auto first = claude->pinned_sessions().front();
  EXPECT_EQ(first.session_id, "local_11111111-0000-4000-8000-000000000002");
  EXPECT_EQ(first.at, test::at("2026-12-14T09:20:30Z"));
  EXPECT_EQ(first.title, "Shop checkout");
  EXPECT_EQ(first.last_focused_at, "2026-12-14T06:00:00.000Z");
}

TEST_F(ClaudeHome, OnlyTranscriptsOneDescriptorClaimsAndTheAppLastTouchedAreOwned) {
  const auto files = claude->session_files();
  std::vector<std::string> owned;
  for (const auto& [id, path] : files) owned.push_back(id);
  EXPECT_EQ(owned, (std::vector<std::string>{kEngine, kShop}));
  EXPECT_EQ(files.at(kEngine), home / kProjects / "-home-u-engine" / (kEngine + ".jsonl"));
}

TEST_F(ClaudeHome, SlotsShowTheOwnedTranscriptsWhileTheAppRunsAndTokensAlways) {
  procs.add("Claude", clock.wall());
  const HarnessSnapshot running = claude->snapshot(clock.wall());
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.win, 4);
  // Shop runs; Engine ended in an interrupt; Notes and Docs have no owned transcript.
  EXPECT_EQ(running.states, (std::array<int, 4>{1, 0, 0, 0}));
  // Shop 1 532; Engine 38 639 and its subagent's 4 025 (its replay of a session response not again).
  EXPECT_EQ(running.daily, 1532 + 38639 + 4025);
  ASSERT_EQ(running.tasks.size(), 4u);
  EXPECT_EQ(running.tasks[0]["id"], kShop);
  EXPECT_EQ(running.tasks[0]["title"], "Shop checkout");  // the descriptor's title and folder win
  EXPECT_EQ(running.tasks[0]["project"], "shop");
  EXPECT_EQ(running.tasks[2]["title"], "Notes cleanup");
  EXPECT_EQ(running.tasks[2]["project"], "notes");
  EXPECT_TRUE(health.health("claude").ok);
  EXPECT_TRUE(health.has_record("claude"));

  procs.table.clear();
  const HarnessSnapshot closed = claude->snapshot(clock.wall());
  EXPECT_FALSE(closed.running);
  EXPECT_EQ(closed.states, (std::array<int, 4>{3, 3, 3, 3}));
  EXPECT_EQ(closed.win, 4);
  EXPECT_EQ(closed.daily, running.daily);
}

// Between snapshots the tree is not walked again for appends; what they change still counts: a
// transcript the command line wrote on last is disowned at once, and one in a new folder is found.
TEST_F(ClaudeHome, WritesAndNewFoldersCountAtTheNextSnapshot) {
  procs.add("Claude", clock.wall());
  EXPECT_EQ(claude->snapshot(clock.wall()).states[0], 1);
  test::append_text(home / kProjects / "-home-u-shop" / (kShop + ".jsonl"), "\n");
  written(kProjects / "-home-u-shop" / (kShop + ".jsonl"), "2026-12-14T09:21:31Z");  // 61 s after the app
  HarnessSnapshot s = claude->snapshot(clock.wall());
  EXPECT_EQ(s.states[0], 0);
  EXPECT_EQ(s.daily, 38639 + 4025);

  const fs::path moved = home / kProjects / "-home-u-notes-2" / (kNotes + ".jsonl");
  fs::create_directories(moved.parent_path());
  fs::copy_file(home / kProjects / "-home-u-notes" / (kNotes + ".jsonl"), moved);
  written(kProjects / "-home-u-notes-2" / (kNotes + ".jsonl"), "2026-12-14T08:00:30Z");
  s = claude->snapshot(clock.wall());
  EXPECT_EQ(claude->session_files().at(kNotes), moved);
  EXPECT_GT(s.daily, 38639 + 4025);
}

TEST_F(ClaudeHome, BrokenTranscriptsAndDescriptorsShowInTheHealth) {
  test::append_text(home / kProjects / "-home-u-shop" / (kShop + ".jsonl"), "{\"type\":\"user\",\n");
  written(kProjects / "-home-u-shop" / (kShop + ".jsonl"), "2026-12-14T09:20:06Z");
  claude->snapshot(clock.wall());
  EXPECT_FALSE(health.health("claude").ok);
  EXPECT_EQ(health.health("claude").error, kRecordsUnparsed);
  EXPECT_NE(log_text().find("harness 数据源异常 [claude]: " + std::string(kRecordsUnparsed)), std::string::npos);

  test::write_text(home / ".local/share/Claude-3p/claude-code-sessions/acct-1/local_broken-descriptor.json", "{\"sess");
  EXPECT_EQ(claude->pinned_sessions().size(), 5u);  // the others still count
  EXPECT_NE(log_text().find("harness 数据源告警 [claude]: 置顶会话索引解析失败"), std::string::npos);
}

}  // namespace
}  // namespace dv::monitor
