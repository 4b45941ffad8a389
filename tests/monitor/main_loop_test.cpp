// The main loop on a manual clock with an in-memory port and process table: what the keyboard is
// sent, what live.json and harness_history.json say, and how keys and layers are taken.
#include "state/main_loop.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/local_time.hpp"
#include "fake_port.hpp"
#include "fake_processes.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
using testing::FakePortDriver;
using testing::FakeProcesses;
using testing::FakeProcessView;
using testing::TempDir;

const WallTime kNoon = std::chrono::system_clock::from_time_t(1746100800);  // 2025-05-01 12:00:00 UTC

// Notes the harness and slot of each opened task, so tests can check which key presses acted and
// in which order; the pinned ids are not recorded.
struct RecordingOpener : TaskOpener {
  std::vector<std::pair<std::string, int>> opened;
  void open(const std::string& harness, int slot, const PinnedTaskIds&) override { opened.emplace_back(harness, slot); }
};

// The sources as they read on a machine without those desktop apps.
struct AbsentAgentSources final : HarnessSources {
  HarnessSnapshot snapshot(std::string_view) override { return {}; }
  SourceHealth health(std::string_view id) override {
    if (id == "zcode") return {false, "ZCode 桌面任务索引不可用"};
    if (id == "deepseek") return {false, "DeepSeek 桌面插件未连接"};
    return {};
  }
};

// Member order matters: log, procs and view are built from members declared above them, and loop
// comes last so that it is destroyed first. Its end still writes pending token history, which
// needs the folder to exist.
struct Loop : ::testing::Test {
  TempDir dir;
  MonitorPaths paths{dir.path};
  ManualClock clock{kNoon};
  MonitorLog log{paths.log(), "", clock};
  FakePortDriver port;
  FakeProcesses procs{clock};
  FakeProcessView view{procs};
  AbsentAgentSources sources;
  RecordingOpener opener;
  std::unique_ptr<MainLoop> loop;

  // Day keys and time stamps are made in local time, so the zone is fixed to UTC for the expected
  // dates to hold on any machine.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  MainLoop& start() {
    loop = std::make_unique<MainLoop>(MainLoopDeps{paths, clock, log, port, view, sources, opener});
    return *loop;
  }
  // Runs the loop for a span of time, 30 ms per iteration.
  void run_for(std::chrono::milliseconds span) {
    // The span is rounded up to whole 30 ms steps: 1100 ms means 37 iterations and 1110 ms on the
    // clock, enough to pass the once-a-second work.
    const SteadyTime end = clock.steady() + span;
    while (clock.steady() < end) {
      loop->iteration();
      clock.advance(30ms);
    }
  }
  // Unprefixed fields are the Codex record, the wb_ ones WorkBuddy's. extra is pasted in ahead of
  // "updated", so it must end with a comma; updated decides whether the loop takes the data as
  // fresh.
  void daily(const std::string& updated, const std::string& extra = "") {
    write_file_atomic(paths.daily(), R"({"daily":48213,"daily_new":1000,"wb_daily":77,"states":[1,0,2,3],"win":3,)"
                                     R"("wb_states":[0,0,3,3],"wb_win":2,"threads":["t1","","t2","t3"],)"
                                     R"("wb_threads":["w1","w2"],"tasks":[{"id":"t1","title":"Fix"}],)"
                                     R"("wb_tasks":[{"id":"w1"}],)" +
                                         extra + R"("updated":")" + updated + "\"}");
  }
  std::string now_text(std::chrono::seconds back = 0s) { return local_date_time(clock.wall() - back); }
  Json live() { return Json::parse(read_file(paths.live())); }
  std::string last_status() {
    const auto lines = port.status_lines();
    return lines.empty() ? "" : lines.back();
  }
  std::string log_text() { return std::filesystem::exists(paths.log()) ? read_file(paths.log()) : ""; }
};

TEST_F(Loop, WithoutDailyJsonOnlyPingIsSent) {
  start();
  run_for(3s);
  EXPECT_TRUE(port.status_lines().empty());
  EXPECT_NE(port.written.find("PING\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(paths.live()));
}

TEST_F(Loop, FreshCodexDataIsShownWithTasksAndTokens) {
  procs.add("ChatGPT", kNoon);
  start();
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:1,0,2,3 T:0 D:48213 W:3 P:0");
  const Json l = live();
  EXPECT_EQ(l["mode"], "codex");
  EXPECT_EQ(l["harness"], "codex");
  EXPECT_EQ(l["harness_label"], "Codex");
  EXPECT_EQ(l["tasks"], Json::parse(R"([{"id":"t1","title":"Fix"}])"));
  EXPECT_EQ(l["tokens_today"]["codex"], 48213);
  EXPECT_EQ(l["tokens_today"]["workbuddy"], 77);
  EXPECT_EQ(l["tokens_today_new"]["codex"], 1000);
  EXPECT_EQ(l["tokens_today_total"], 48290);
  EXPECT_EQ(l["sources"]["zcode"]["ok"], false);
  EXPECT_EQ(l["pending_harness"], Json::array());
  EXPECT_EQ(l["updated"], now_text());
  EXPECT_EQ(loop->thread_ids(), (std::vector<std::string>{"t1", "t2", "t3"}));
  const Json h = Json::parse(read_file(paths.harness_history()));
  EXPECT_EQ(h["2025-05-01"],
            Json::parse(R"({"total":48290,"codex":48213,"workbuddy":77,"claude":0,"zcode":0,"deepseek":0,"trae":0})"));
  EXPECT_NE(log_text().find("键盘显示源: codex S:1,0,2,3 W:3"), std::string::npos);
}

TEST_F(Loop, StaleDataHoldsTheLastStatesForUnder90Seconds) {
  procs.add("ChatGPT", kNoon);
  start();
  daily(now_text());
  run_for(1100ms);
  // A stamp 31 s old counts as stale: tokens and tasks go at once, while the states and W from the
  // last good data are held.
  daily(now_text(31s));  // the worker stalls
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:1,0,2,3 T:0 D:0 W:3 P:0");
  EXPECT_EQ(live()["tasks"], Json::array());
  EXPECT_EQ(live()["tokens_today"]["codex"], 0);
  // The hold has run out after this, so the states fall to 3 and W to 0.
  run_for(90s);
  EXPECT_EQ(last_status(), "S:3,3,3,3 T:0 D:0 W:0 P:0");
}

// Without its process the app reads as offline, 3 in each state and W:0, but the tokens are still
// today's usage and stay in both outputs.
TEST_F(Loop, AClosedAppShowsOfflineButKeepsItsTokens) {
  start();  // no ChatGPT process
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:3,3,3,3 T:0 D:48213 W:0 P:0");
  EXPECT_EQ(live()["tokens_today"]["codex"], 48213);
}

TEST_F(Loop, ModeOffShowsEverythingOffline) {
  procs.add("ChatGPT", kNoon);
  write_file_atomic(paths.mode_file(), "off");
  start();
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:3,3,3,3 T:0 D:0 W:4 P:0");
  EXPECT_EQ(live()["harness"], "off");
  EXPECT_EQ(live()["harness_label"], "off");
  // The loop starts out in codex and reads the file afterwards, so a switch is logged although the
  // file said off before the start.
  EXPECT_NE(log_text().find("监控模式切换: codex -> off"), std::string::npos);
}

TEST_F(Loop, WorkBuddyModeUsesItsOwnRecord) {
  procs.add("WorkBuddy", kNoon);
  // The mode is read past a byte order mark, blanks, capitals and a CRLF.
  write_file_atomic(paths.mode_file(), "\xEF\xBB\xBF WorkBuddy\r\n");
  start();
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:0,0,3,3 T:0 D:77 W:2 P:0");
  EXPECT_EQ(live()["tasks"], Json::parse(R"([{"id":"w1"}])"));
}

TEST_F(Loop, AutoFollowsTheMappedLayer) {
  procs.add("WorkBuddy", kNoon);
  write_file_atomic(paths.mode_file(), "auto");
  write_file_atomic(paths.harness_map(), R"({"mapping":{"1":"codex","2":" WorkBuddy ","3":"qwen"}})");
  start();
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:3,3,3,3 T:0 D:0 W:0 P:0");  // no layer yet
  EXPECT_EQ(live()["mapped"], false);
  EXPECT_EQ(live()["harness"], "");

  port.incoming.push_back("PONG\nL:2\n");
  run_for(1100ms);
  EXPECT_EQ(last_status(), "S:0,0,3,3 T:0 D:77 W:2 P:0");
  Json l = live();
  EXPECT_EQ(l["harness"], "workbuddy");
  EXPECT_EQ(l["layer"], 2);
  EXPECT_EQ(l["mapped"], true);
  EXPECT_EQ(l["banner"], "已切换到 WorkBuddy");
  // Saved so that a restarted loop can go on with this agent before a layer is reported, as the
  // next test does.
  EXPECT_EQ(read_file(paths.harness_auto_last()), "workbuddy");

  port.incoming.push_back("L:5\n");  // unmapped: the followed agent stays
  run_for(1100ms);
  l = live();
  EXPECT_EQ(l["harness"], "workbuddy");
  EXPECT_EQ(l["mapped"], false);
  run_for(15s);
  EXPECT_EQ(live()["banner"], "");
  const std::string text = log_text();
  // Equal first and last positions rule out a second entry: the follow is logged on the change,
  // not on each pass.
  EXPECT_EQ(text.find("自动跟随层: 层 2 -> workbuddy"), text.rfind("自动跟随层"));
  EXPECT_NE(text.find("键盘当前层 L:5"), std::string::npos);

  // A missing map differs from an unmapped layer: the followed agent is dropped rather than kept.
  std::filesystem::remove(paths.harness_map());
  run_for(1100ms);
  EXPECT_EQ(live()["harness"], "");
}

TEST_F(Loop, AutoRestartKeepsTheFollowedAgentUntilALayerArrives) {
  write_file_atomic(paths.mode_file(), "auto");
  write_file_atomic(paths.harness_map(), R"({"mapping":{"3":"claude"}})");
  write_file_atomic(paths.harness_auto_last(), "claude");
  // With no port there is no layer report, so claude can come from harness_auto_last alone; the
  // key from the mailbox then goes to that agent.
  port.present = false;
  start();
  daily(now_text());
  run_for(1100ms);
  EXPECT_EQ(live()["harness"], "claude");
  EXPECT_EQ(live()["harness_label"], "Claude Code");
  append_mailbox_line(paths.mailbox(), "K:2");
  run_for(100ms);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], (std::pair<std::string, int>{"claude", 2}));
}

// A key reported by both the port and the mailbox must open its task once. The repeat after 300 ms
// is dropped; the one at 300 + 120 + 1710 = 2130 ms after the first counts as a new press.
// Different keys do not block each other, so K:1 and K:2 in one batch both act, in file order,
// while K:5 is outside 1 to 4 and opens nothing.
TEST_F(Loop, KeysActOnceAcrossRoadsAndInOrder) {
  procs.add("ChatGPT", kNoon);
  start();
  daily(now_text());
  run_for(1100ms);
  port.incoming.push_back("K:1\n");
  run_for(300ms);
  append_mailbox_line(paths.mailbox(), "K:1");  // the same press over Bluetooth
  run_for(100ms);
  ASSERT_EQ(opener.opened.size(), 1u);
  run_for(1700ms);  // 2.1 s after the first press
  append_mailbox_line(paths.mailbox(), "K:1");
  append_mailbox_line(paths.mailbox(), "L:3");
  append_mailbox_line(paths.mailbox(), "K:2");
  append_mailbox_line(paths.mailbox(), "K:5");
  run_for(60ms);
  EXPECT_EQ(opener.opened, (std::vector<std::pair<std::string, int>>{{"codex", 1}, {"codex", 1}, {"codex", 2}}));
  EXPECT_EQ(read_file(paths.mailbox()), "");
  // The L line between the keys is applied as well; in codex mode it changes the layer but not the
  // agent the keys go to.
  EXPECT_EQ(loop->modes().layer(), 3);
  EXPECT_NE(log_text().find("收到 BLE 按键 K:2 12:00:0"), std::string::npos);
}

TEST_F(Loop, ModeOffAndNoMapLogKeysAndOpenNothing) {
  write_file_atomic(paths.mode_file(), "off");
  start();
  daily(now_text());
  run_for(1100ms);
  append_mailbox_line(paths.mailbox(), "K:1");
  run_for(60ms);
  write_file_atomic(paths.mode_file(), "auto");
  // Time for the loop to pick up the new mode. With auto but no layer map and no layer, K:2 has no
  // agent to go to and is logged as ignored.
  run_for(2100ms);
  append_mailbox_line(paths.mailbox(), "K:2");
  run_for(60ms);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_NE(log_text().find("K:1 off 暂无窗口切换（仅 codex / workbuddy 支持）"), std::string::npos);
  EXPECT_NE(log_text().find("K:2 无可用监控层映射，忽略按键"), std::string::npos);
}

TEST_F(Loop, APortErrorClosesThePortAndItIsFoundAgain) {
  start();
  daily(now_text());
  run_for(1100ms);
  port.fail_reads = true;
  run_for(100ms);
  port.fail_reads = false;
  // Emptied so that the status lines checked at the end come from after the error, once the port
  // has been opened again.
  port.written.clear();
  run_for(4s);
  EXPECT_NE(log_text().find("Port read error: Input/output error"), std::string::npos);
  EXPECT_FALSE(port.status_lines().empty());
}

TEST_F(Loop, ADayChangeKeepsYesterdayInHarnessHistory) {
  procs.add("ChatGPT", kNoon);
  clock.set_wall(std::chrono::system_clock::from_time_t(1746143990));  // 2025-05-01 23:59:50
  start();
  daily(now_text());
  run_for(1100ms);
  // 23:59:50 plus the 1.11 s run and these 20 s gives 00:00:11 on 2025-05-02, so the next record
  // belongs to a new day.
  clock.set_wall(clock.wall() + 20s);
  daily(now_text(), R"("x":1,)");
  write_file_atomic(paths.daily(),
                    std::string(R"({"daily":5,"states":[0,3,3,3],"win":1,"updated":")") + now_text() + "\"}");
  run_for(1100ms);
  const Json h = Json::parse(read_file(paths.harness_history()));
  EXPECT_EQ(h["2025-05-01"]["codex"], 48213);
  EXPECT_EQ(h["2025-05-02"]["codex"], 5);
}

// The history file is written at intervals: 100 goes out at once, 200 waits inside the spacing
// although live.json already shows it, 300 goes out when the spacing ends, and 400 is written as
// the loop is destroyed. A change may reach the disk late, but the last figure is not lost at a
// normal end.
TEST_F(Loop, TodaysGrowingTokensReachHarnessHistoryOnceTheSpacingPassedAndWhenTheLoopEnds) {
  procs.add("ChatGPT", kNoon);
  const auto codex_daily = [&](int n) {
    write_file_atomic(paths.daily(), R"({"daily":)" + std::to_string(n) + R"(,"states":[0,3,3,3],"win":1,"updated":")" +
                                         now_text() + "\"}");
  };
  const auto on_disk = [&] { return Json::parse(read_file(paths.harness_history()))["2025-05-01"]["codex"]; };
  start();
  codex_daily(100);
  run_for(1100ms);
  EXPECT_EQ(on_disk(), 100);
  codex_daily(200);
  run_for(1100ms);
  EXPECT_EQ(on_disk(), 100);  // within the spacing of the last write
  EXPECT_EQ(live()["tokens_today"]["codex"], 200);
  codex_daily(300);
  run_for(PacedFile::kSpacing);  // nothing changes after it: the last figure still goes out
  EXPECT_EQ(on_disk(), 300);
  codex_daily(400);
  run_for(1100ms);
  EXPECT_EQ(on_disk(), 300);
  loop.reset();
  EXPECT_EQ(on_disk(), 400);
}

TEST_F(Loop, ACorruptHarnessHistoryIsSetAside) {
  // The missing closing brace makes this unparsable. A file with the .corrupt- suffix must appear
  // beside a new history that holds today.
  write_file_atomic(paths.harness_history(), R"({"2025-04-30":{"total":9},)");
  start();
  daily(now_text());
  run_for(1100ms);
  bool kept = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    kept = kept || e.path().filename().string().starts_with("harness_history.json.corrupt-");
  EXPECT_TRUE(kept);
  EXPECT_TRUE(Json::parse(read_file(paths.harness_history())).contains("2025-05-01"));
}

}  // namespace
}  // namespace dv::monitor
