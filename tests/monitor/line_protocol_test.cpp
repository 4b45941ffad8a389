// The line protocol: the status line, the port scan with split reads, the mailbox lines.
#include "keyboard/line_protocol.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/files.hpp"
#include "monitor_contract/key_mailbox.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;

TEST(StatusLine, ExactBytes) {
  EXPECT_EQ(status_line({1, 0, 2, 3}, 48213, 3), "S:1,0,2,3 T:0 D:48213 W:3 P:0\n");
  EXPECT_EQ(status_line({3, 3, 3, 3}, 0, 4), "S:3,3,3,3 T:0 D:0 W:4 P:0\n");
  // Out-of-range values are pulled to the nearest limit: a count of -5 is sent as 0 and a W value
  // of 9 as 4; below, a state of 7 becomes 3.
  EXPECT_EQ(status_line({3, 3, 3, 3}, -5, 9), "S:3,3,3,3 T:0 D:0 W:4 P:0\n");
  EXPECT_EQ(status_line({-1, 7, 0, 0}, 1, -1), "S:0,3,0,0 T:0 D:1 W:0 P:0\n");
}

// Reports are found without line breaks around them. A key is one digit from 1 to 4, so "K:12"
// gives key 1 and "K:5" nothing; a layer runs from 0 to 15, so "L:07zz" gives 7 and "L:16" is
// dropped. Keys and layers land in separate lists, so their order relative to each other is not
// kept.
TEST(PortScan, FindsReportsAnywhereKeysBeforeLayers) {
  struct Case {
    const char* text;
    std::vector<int> keys, layers;
  } cases[] = {
      {"K:1\n", {1}, {}},
      {"K:12\n", {1}, {}},
      {"K:0\nK:5\nK:9\n", {}, {}},
      {"L:16\nL:15\nL:0\n", {}, {15, 0}},
      {"L:2\nK:1\n", {1}, {2}},
      {"xxK:3yyL:07zz", {3}, {7}},
      {"k:1 l:2 H:99 PONG", {}, {}},
      {"K:K:2", {2}, {}},
      {"\xff\xfe garbage \x01", {}, {}},
  };
  for (const auto& c : cases) {
    PortScanner scanner;
    auto ev = scanner.feed(c.text, SteadyTime{});
    // A number at the very end of the input may be held back for more digits; a flush one second
    // later releases it, so both results are merged before comparing.
    const auto tail = scanner.flush(SteadyTime{} + 1s);
    ev.keys.insert(ev.keys.end(), tail.keys.begin(), tail.keys.end());
    ev.layers.insert(ev.layers.end(), tail.layers.begin(), tail.layers.end());
    EXPECT_EQ(ev.keys, c.keys) << c.text;
    EXPECT_EQ(ev.layers, c.layers) << c.text;
  }
}

TEST(PortScan, JoinsReportsSplitAcrossReads) {
  PortScanner s;
  const SteadyTime t{};
  EXPECT_TRUE(s.feed("PONG\nK", t).keys.empty());
  EXPECT_EQ(s.feed(":3\nL:1", t + 10ms).keys, std::vector<int>{3});
  EXPECT_TRUE(s.flush(t + 50ms).layers.empty());  // "L:1" may still become "L:12"
  EXPECT_EQ(s.feed("2\n", t + 60ms).layers, std::vector<int>{12});

  EXPECT_TRUE(s.feed("L:4", t + 1s).layers.empty());
  EXPECT_EQ(s.flush(t + 1s + 100ms).layers, std::vector<int>{4});  // silence: taken as it stands
  // A layer released by silence is not reported a second time.
  EXPECT_TRUE(s.flush(t + 2s).layers.empty());

  EXPECT_TRUE(s.feed("K:", t + 3s).keys.empty());
  EXPECT_TRUE(s.flush(t + 4s).keys.empty());  // a bare "K:" never becomes a key
}

// Unlike in the port scan, a line must match as a whole: "K:12" and "K:1 " with its trailing space
// give nothing, while a lower-case letter, a CR before the line end and a last line without one
// are accepted.
TEST(Mailbox, TakesOnlyExactLinesInOrder) {
  const auto cmds = parse_mailbox("K:1\nL:3\r\nk:2\nK:5\nK:12\nK:1 \nl:15\nL:16\nX\n\nK:4");
  ASSERT_EQ(cmds.size(), 5u);
  const std::pair<MailboxCommand::Kind, int> want[] = {{MailboxCommand::Kind::key, 1},
                                                       {MailboxCommand::Kind::layer, 3},
                                                       {MailboxCommand::Kind::key, 2},
                                                       {MailboxCommand::Kind::layer, 15},
                                                       {MailboxCommand::Kind::key, 4}};
  for (size_t i = 0; i < cmds.size(); ++i) {
    EXPECT_EQ(cmds[i].kind, want[i].first) << i;
    EXPECT_EQ(cmds[i].value, want[i].second) << i;
  }
}

TEST(Mailbox, TakeEmptiesAndLosesNoConcurrentAppend) {
  testing::TempDir dir;
  const auto box = dir.path / "ble_commands.txt";
  EXPECT_FALSE(take_mailbox(box).has_value());
  constexpr int kLines = 2000;
  std::thread writer([&] {
    // i % 4 + 1 stays within 1 to 4, so each appended line parses and the total can be compared
    // with kLines.
    for (int i = 0; i < kLines; ++i) append_mailbox_line(box, "K:" + std::to_string(i % 4 + 1));
  });
  size_t taken = 0;
  // The round limit ends the loop should lines go missing; what the writer adds after that is
  // collected after the join.
  for (int rounds = 0; rounds < 100000 && taken < kLines; ++rounds) {
    if (auto text = take_mailbox(box)) taken += parse_mailbox(*text).size();
  }
  writer.join();
  if (auto text = take_mailbox(box)) taken += parse_mailbox(*text).size();
  EXPECT_EQ(taken, static_cast<size_t>(kLines));
  EXPECT_EQ(read_file(box), "");
}

TEST(Mailbox, AFileFarLargerThanAnyWriterKeepsIsEmptiedUnread) {
  testing::TempDir dir;
  const auto box = dir.path / "ble_commands.txt";
  write_file_atomic(box, "K:1" + std::string(8u << 20, 'x') + "\n");
  // An oversized box yields an empty string, not the nullopt of a missing file, and stays usable
  // for the next append.
  EXPECT_EQ(take_mailbox(box), std::string());
  EXPECT_EQ(read_file(box), "");
  append_mailbox_line(box, "K:2");
  EXPECT_EQ(take_mailbox(box), std::string("K:2\n"));
}

TEST(Pong, AnyCase) {
  EXPECT_TRUE(has_pong("xx\npong\n"));
  EXPECT_TRUE(has_pong("PoNg"));
  EXPECT_FALSE(has_pong("PON"));
}

}  // namespace
}  // namespace dv::monitor
