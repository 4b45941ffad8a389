// The Bluetooth LE status pusher's loop, driven with a scripted link and a manual clock.
#include "keyboard/ble_pusher.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "core/json.hpp"
#include "core/local_time.hpp"
#include "core/text_file.hpp"
#include "keyboard/line_protocol.hpp"
#include "support/temp_dir.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A link without radio or threads: a test sets the outcomes beforehand and reads the counters and
// sent lines afterwards.
class ScriptedLink : public BleStatusLink {
 public:
  bool up = false;
  std::deque<bool> connects;  // outcomes of the next connects (then: success)
  int connect_calls = 0, disconnects = 0;
  // Lines are recorded even when this is false, so sent counts attempts and not successes.
  bool writes_ok = true;
  std::vector<std::string> sent;
  std::deque<std::string> reads;

  bool connected() override { return up; }
  bool connect() override {
    ++connect_calls;
    bool ok = true;
    if (!connects.empty()) ok = connects.front(), connects.pop_front();
    // The result also becomes the link state, so a scripted failure leaves the link down.
    return up = ok;
  }
  void disconnect() override { up = false, ++disconnects; }
  bool send_line(std::string_view line) override {
    if (!up) return false;
    sent.emplace_back(line);
    return writes_ok;
  }
  std::optional<std::string> read() override {
    // While the link is down the queued reads stay queued for later.
    if (!up || reads.empty()) return std::nullopt;
    auto r = reads.front();
    reads.pop_front();
    return r;
  }
  // Pings go through send_line too and are left out here.
  std::vector<std::string> status_lines() const {
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (s.rfind("S:", 0) == 0) out.push_back(s);
    return out;
  }
};

struct PusherTest : ::testing::Test {
  test::TempDir dir;
  // Starts at the real time, then moves only when advanced, so the tests take no real waiting.
  ManualClock clock{std::chrono::system_clock::now()};
  MonitorPaths paths{dir.path};
  MonitorLog log{paths.log(), "PUSH: ", clock};
  // The pusher asks through a callback, so a test can change this between passes.
  bool usb = false;
  ScriptedLink link;
  BlePusher pusher{paths, clock, log, [this] { return usb; }};

  void SetUp() override { pusher.attach(link); }
  void write(const fs::path& file, const Json& j) { std::ofstream(file) << j.dump(); }
  // Gives the local time text used in the "updated" fields; a positive ago makes a file look
  // older.
  std::string now_text(std::chrono::seconds ago = 0s) { return local_date_time(clock.wall() - ago); }
  std::string mailbox() { return read_text_file(paths.mailbox(), 1u << 20).value_or(""); }
  std::string log_text() { return read_text_file(paths.log(), 1u << 20).value_or(""); }
  // One pass and its pause (a pass takes a little time of its own).
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) pusher.iteration(), clock.advance(101ms);
  }
};

// A file counts by its "updated" time: 5 s old is fresh, 40 s old is stale. Missing or unusable
// values take their defaults, state 3, window 4 and 0 tokens, which together form the offline
// line. In the last row 2.7 is cut to 2, while the values of 1e300 are treated as absent.
TEST_F(PusherTest, ComposesTheStatusFromTheMonitorsFiles) {
  struct Case {
    const char* name;
    Json daily;
    std::optional<Json> live;
    std::string line;
  };
  const std::string fresh = now_text(5s), stale = now_text(40s);
  const std::vector<Case> cases = {
      {"live, tokens of its harness",
       {{"updated", stale}},
       Json{{"updated", fresh},
            {"states", {0, 1, 2, 3}},
            {"win", 3},
            {"harness", "codex"},
            {"tokens_today", {{"codex", 1200}}},
            {"tokens_today_total", 5000}},
       "S:0,1,2,3 T:0 D:1200 W:3 P:0\n"},
      {"live, harness without tokens: the total",
       {{"updated", stale}},
       Json{{"updated", fresh}, {"states", {1, 1, 1, 1}}, {"harness", "claude"}, {"tokens_today_total", 5000}},
       "S:1,1,1,1 T:0 D:5000 W:4 P:0\n"},
      {"daily alone fresh, workbuddy",
       {{"updated", fresh},
        {"mode", "workbuddy"},
        {"wb_states", {2, 2, 0, 0}},
        {"wb_win", 2},
        {"wb_daily", 77},
        {"states", {1, 1, 1, 1}}},
       std::nullopt,
       "S:2,2,0,0 T:0 D:77 W:2 P:0\n"},
      {"daily alone fresh, no mode",
       {{"updated", fresh}, {"states", {0, 0, 0, 1}}, {"win", 4}, {"daily", 9}},
       std::nullopt,
       "S:0,0,0,1 T:0 D:9 W:4 P:0\n"},
      {"daily fresh, unknown mode: nothing",
       {{"updated", fresh}, {"mode", "other"}, {"states", {0, 0, 0, 0}}},
       std::nullopt,
       "S:3,3,3,3 T:0 D:0 W:4 P:0\n"},
      {"both stale: offline",
       {{"updated", stale}, {"states", {0, 0, 0, 0}}},
       Json{{"updated", stale}, {"states", {0, 0, 0, 0}}},
       "S:3,3,3,3 T:0 D:0 W:4 P:0\n"},
      {"garbage updated: offline",
       {{"updated", "yesterday"}, {"states", {0, 0, 0, 0}}},
       std::nullopt,
       "S:3,3,3,3 T:0 D:0 W:4 P:0\n"},
      {"numbers out of range: as if absent, never cast",
       {{"updated", fresh}, {"states", {1e300, 1, -1e300, 2.7}}, {"win", 1e300}, {"daily", 1e300}},
       std::nullopt,
       "S:3,1,3,2 T:0 D:0 W:4 P:0\n"},
  };
  for (const auto& c : cases) {
    // Each row gets its own pusher, because one that has seen a fresh status holds on to it and
    // would answer the offline rows with the status of an earlier row.
    BlePusher fresh_pusher{paths, clock, log, [] { return false; }};
    write(paths.daily(), c.daily);
    // The live file of the row before must not leak into a row that has none.
    fs::remove(paths.live());
    if (c.live) write(paths.live(), *c.live);
    const auto s = fresh_pusher.compose_status();
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(status_line(s->states, s->tokens, s->win), c.line) << c.name;
  }
  // Nested past any file the monitor writes: refused before parsing, like a missing file.
  std::ofstream(paths.daily()) << R"({"updated":")" << fresh << R"(","x":)" << std::string(100'000, '[')
                               << std::string(100'000, ']') << R"(,"daily":9})";
  fs::remove(paths.live());
  EXPECT_FALSE(BlePusher(paths, clock, log, [] { return false; }).compose_status());
  fs::remove(paths.daily());
  // No file at all gives no status, unlike a stale file, which gives the offline one.
  EXPECT_FALSE(pusher.compose_status());
}

// The last fresh status is still given after 60 s but no longer after 91 s, when the offline one
// takes its place.
TEST_F(PusherTest, HoldsTheLastFreshStatusForAShortGap) {
  write(paths.daily(), {{"updated", now_text()}, {"states", {0, 1, 0, 1}}, {"daily", 5}});
  ASSERT_EQ(pusher.compose_status()->states, (std::array<int, 4>{0, 1, 0, 1}));
  clock.advance(60s);  // daily.json is stale now, the hold-over still holds
  EXPECT_EQ(pusher.compose_status()->states, (std::array<int, 4>{0, 1, 0, 1}));
  // Being switched off beats the hold-over at once, and the space and newline around the word do
  // not matter.
  std::ofstream(paths.mode_file()) << " OFF\n";
  EXPECT_EQ(pusher.compose_status()->states, (std::array<int, 4>{3, 3, 3, 3}));
  fs::remove(paths.mode_file());
  clock.advance(31s);  // 91 s after the fresh one
  EXPECT_EQ(pusher.compose_status()->states, (std::array<int, 4>{3, 3, 3, 3}));
}

TEST_F(PusherTest, WritesStatusAndProbesWhileConnectedAndNoUsbPort) {
  write(paths.daily(), {{"updated", now_text()}, {"states", {0, 0, 0, 0}}, {"daily", 1}});
  // The first pass connects, writes the status and sends a ping without waiting for a later one.
  pass();
  EXPECT_EQ(link.connect_calls, 1);
  EXPECT_EQ(link.status_lines(), std::vector<std::string>{"S:0,0,0,0 T:0 D:1 W:4 P:0\n"});
  EXPECT_EQ(std::count(link.sent.begin(), link.sent.end(), "PING\n"), 1);
  // Pass 21 starts after 20 steps of 101 ms, at 2.02 s, just past the two seconds between status
  // writes.
  pass(20);  // 2 s: the next status write
  EXPECT_EQ(link.status_lines().size(), 2u);
  pass(140);  // 16 s after the first PING: the next one
  EXPECT_EQ(std::count(link.sent.begin(), link.sent.end(), "PING\n"), 2);

  // A USB port appears: the link stays, but writes no status (the skip is logged once the shared
  // 30 s log pause has passed).
  usb = true;
  const auto before = link.status_lines().size();
  // 310 passes of 101 ms make about 31 s, enough to outlast the log pause.
  pass(310);
  EXPECT_EQ(link.status_lines().size(), before);
  EXPECT_NE(log_text().find("PUSH: S: 跳过推送 usb=True json=True"), std::string::npos) << log_text();
}

// About 5 s of passes go by without a single attempt, as the port is checked before connecting.
TEST_F(PusherTest, NeverConnectsWhileAUsbPortIsPresent) {
  usb = true;
  pass(50);
  EXPECT_EQ(link.connect_calls, 0);
}

TEST_F(PusherTest, BacksOffAfterFailedConnects) {
  // Three failures, one success, and a last failure for the check after the drop.
  link.connects = {false, false, false, true, false};
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 3; ++i) {
    const auto t = clock.steady();
    pusher.iteration();
    // The pusher waits on the manual clock inside iteration(), so the steady time that passed is
    // the wait itself. It doubles from 30 s to 60 s and then stays there.
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.steady() - t));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{30s, 60s, 60s}));
  pusher.iteration();
  EXPECT_TRUE(link.up);
  EXPECT_NE(log_text().find("BLE 连接失败，60 秒后重试（退避 60 s）"), std::string::npos) << log_text();
  // After a success the wait starts over at 30 s.
  link.up = false;
  // The test has just dropped the link, and the next connect takes the last scripted failure.
  const auto t = clock.steady();
  pusher.iteration();
  EXPECT_EQ(clock.steady() - t, 30s);
}

// A failed write alone does not drop the link; the third in a row does. The new connection is then
// made on a following pass, without the wait that follows a failed connect.
TEST_F(PusherTest, ThreeFailedWritesReconnect) {
  // A fresh time is enough for a status, since the other fields have defaults.
  write(paths.daily(), {{"updated", now_text()}});
  link.writes_ok = false;
  pass(61);  // status writes at 0, 2.02, 4.04 s
  EXPECT_EQ(link.disconnects, 1);
  EXPECT_NE(log_text().find("3 consecutive write failures, reconnecting"), std::string::npos);
  EXPECT_EQ(link.connect_calls, 2);  // at once, without a wait
}

TEST_F(PusherTest, ForwardsKeysAndLayersIntoTheMailbox) {
  // A command may stand behind other text, and its newline may be missing. PONG is no command, and
  // layer 16 and key 9 are out of range, so only K:2 and L:12 get through.
  link.reads = {"K:2\n", "PONG\n", "xx L:12\n", "L:16", "K:9"};
  pass(6);
  EXPECT_EQ(mailbox(), "K:2\nL:12\n");
  EXPECT_NE(log_text().find("PUSH: BLE K:2 命令到达(poll) "), std::string::npos) << log_text();

  // A poll read of a key a notification brought less than 5 s ago is the same press.
  pusher.forward_key(3, KeySource::notify);
  link.reads = {"K:3"};
  pass();
  clock.advance(5s);
  link.reads = {"K:3"};
  pass();
  // Of the three K:3 events two are kept: the notification and the read more than 5 s later.
  EXPECT_EQ(mailbox(), "K:2\nL:12\nK:3\nK:3\n");

  // The mailbox keeps the last 8 lines after a key.
  for (int i = 0; i < 10; ++i) pusher.forward_key(1 + i % 4, KeySource::notify);
  // The loop sends 1 2 3 4 1 2 3 4 1 2, and the last eight begin at the 3. No time passes between
  // them, so repeated notifications are not merged as poll reads are.
  EXPECT_EQ(mailbox(), "K:3\nK:4\nK:1\nK:2\nK:3\nK:4\nK:1\nK:2\n");
}

}  // namespace
}  // namespace dv::monitor
