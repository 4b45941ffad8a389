// Opening a slot's task for each agent with a fake address handler and a fake window table: what is
// handed to the desktop, which window is raised, and the log line of every outcome.
#include "keyboard/task_opener.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "fake_processes.hpp"
#include "monitor_test_support.hpp"

namespace dv::monitor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeProcesses;
using testing::FakeProcessView;

// Drives the task opener with a recording desktop in place of the real one, while the agents'
// sources read files in a temporary folder. A test first calls window() to make an app both run
// and own a window, then asks for a slot by agent and number. The request goes through the opener
// to the address handler and the window table, and the test reads what arrived there together with
// the log text. All parts share one manual clock, so waits cost no real time and can be measured.
struct FakeWindows : platform::DesktopWindows {
  bool display = true;
  bool confirm = true;  // whether a raised window reads back as the active one
  std::vector<platform::DesktopWindow> table;
  std::vector<std::uint64_t> raised;
  bool available() override { return display; }
  // Keeps the table's order, so a test decides by the order of its window() calls which window
  // comes first.
  std::vector<platform::DesktopWindow> windows_of(std::span<const int> pids) override {
    std::vector<platform::DesktopWindow> out;
    for (const auto& w : table)
      if (std::find(pids.begin(), pids.end(), w.pid) != pids.end()) out.push_back(w);
    return out;
  }
  bool raise(const platform::DesktopWindow& w) override {
    // The attempt is recorded even when confirm is false, so raised lists what was tried, not what
    // worked.
    raised.push_back(w.id);
    return confirm;
  }
};

struct RecordingUrls : platform::UrlLauncher {
  std::vector<std::string> opened;
  // Runs inside open(), after the address is recorded, so a test can play the app's reaction
  // before the opener checks for it.
  std::function<void(std::string_view)> on_open;
  Expected<void> open(std::string_view url) override {
    opened.emplace_back(url);
    if (on_open) on_open(url);
    return {};
  }
};

// The desktop id names the session file and goes into the address; the other id is only stored in
// the file.
const std::string kDesktopId = "local_0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kCliId = "0a1b2c3d-0000-4000-8000-0000000000c1";

// The order of the members matters: they are built from top to bottom, and the sources and the
// opener are given the clock, log, process view and fakes declared above them. Moving one of those
// below its user would hand over an object not yet built.
struct Opener : ::testing::Test {
  testing::TempDir dir;
  ManualClock clock{test::tp("2026-12-16T09:00:00Z")};
  MonitorLog log{dir.path / "monitor.log", "", clock};
  FakeProcesses procs{clock};
  FakeProcessView view{procs};
  SourceHealthBook health{clock, log};
  ClaudeSource claude{{dir.path / "Claude-3p", dir.path / "home"}, view, health};
  TraeSource trae{dir.path / "observer.json", view, health, clock, log};
  DeepSeekSource deepseek{dir.path / "deepseek-desktop.json", dir.path / "navigation.json", view, clock, log};
  RecordingUrls urls;
  FakeWindows windows;
  AgentTaskOpener opener{{clock, log, urls, windows, view, claude, trae, deepseek}};
  // The second WorkBuddy entry is empty on purpose: the slot exists but has no id, which is a
  // different outcome from a slot past the end of the list.
  std::vector<std::string> codex_ids{"019b1c2d-0000-7000-8000-000000000001"}, wb_ids{"c5abcdef-1234", ""};

  // The log file may not exist before the first line is written; that counts as an empty log.
  std::string log_text() { return fs::exists(dir.path / "monitor.log") ? read_file(dir.path / "monitor.log") : ""; }
  void open(const std::string& harness, int n) { opener.open(harness, n, PinnedTaskIds{codex_ids, wb_ids}); }
  // Adds a process and a window joined by the same pid. Both are needed, since windows are looked
  // up by the pids of running processes.
  int window(const std::string& process, std::uint64_t id, int w = 800, int h = 600) {
    const int pid = procs.add(process, clock.wall());
    windows.table.push_back({id, pid, w, h, true, false});
    return pid;
  }
  // Writes the whole session file again at each call. Only the focus time differs between calls,
  // so a change seen by the opener comes from that field.
  void star_claude_session(const std::string& focused) {
    test::write_text(dir.path / "Claude-3p/claude-code-sessions/acct/" / (kDesktopId + ".json"),
                     R"({"sessionId":")" + kDesktopId + R"(","cliSessionId":")" + kCliId +
                         R"(","isStarred":true,"lastActivityAt":1765875600000,"lastFocusedAt":")" + focused + R"("})");
  }
};

TEST_F(Opener, CodexAndWorkBuddyHandTheirAddressToTheDesktopAndRaiseTheApp) {
  window("ChatGPT", 11);
  open("codex", 1);
  EXPECT_EQ(urls.opened, std::vector<std::string>{"codex://threads/" + codex_ids[0]});
  EXPECT_EQ(windows.raised, std::vector<std::uint64_t>{11});
  EXPECT_NE(log_text().find("已用 codex:// 打开任务页 #1（" + codex_ids[0] + "）"), std::string::npos);

  // Slot numbers start at 1. With a single id, slot 3 is refused and the log names both numbers, 3
  // wanted and 1 present.
  open("codex", 3);
  EXPECT_NE(log_text().find("Codex 任务页不足：需要 3，实际 1"), std::string::npos);
  open("workbuddy", 2);
  EXPECT_NE(log_text().find("会话 #2 没有会话 ID，无法切换"), std::string::npos);
  open("workbuddy", 1);
  EXPECT_EQ(urls.opened.back(), "workbuddy://chat/c5abcdef-1234");
  // The address carries the full id, while the log shows only its first part, c5abcdef.
  EXPECT_NE(log_text().find("workbuddy:// 已投递会话 #1（c5abcdef）投递耗时 "), std::string::npos);
  // Two addresses from four requests: neither the missing slot nor the empty id may reach the
  // desktop.
  EXPECT_EQ(urls.opened.size(), 2u);
}

TEST_F(Opener, AnIdThatWouldChangeTheAddressIsRefused) {
  // Each id would alter the address if it were pasted in: by climbing the path, by a blank, by
  // starting a query or a fragment, or by a line end.
  for (const std::string bad : {"x/../../settings", "a b", "t?session=1", "t#frag", "t\n"}) {
    codex_ids = {bad};
    open("codex", 1);
  }
  EXPECT_TRUE(urls.opened.empty());
  EXPECT_NE(log_text().find("codex:// 打开失败：任务页 #1 的 ID 含有不允许的字符"), std::string::npos);
}

TEST_F(Opener, ClaudeCodeCountsOnlyAFocusChangeAndRaisesTheAppEitherWay) {
  EXPECT_FALSE(opener.open_harness("claude", 1));  // the app does not run: nothing, not even a line
  EXPECT_EQ(log_text(), "");

  window("Claude", 21);
  star_claude_session("2026-12-16T08:00:00Z");
  const SteadyTime before = clock.steady();
  // The address is handed over but the focus time stays at 08:00:00, so the result is false even
  // though the window is raised.
  EXPECT_FALSE(opener.open_harness("claude", 1));
  EXPECT_EQ(urls.opened, std::vector<std::string>{"claude://code/continue?session=" + kDesktopId});
  EXPECT_EQ(clock.steady() - before, 1000ms);  // five checks 200 ms apart
  EXPECT_NE(log_text().find("Claude Code 第 1 个置顶会话未切换：当前 Desktop 版本可能禁用了 Code 深链"),
            std::string::npos);
  EXPECT_EQ(windows.raised, std::vector<std::uint64_t>{21});

  // Plays an app that follows the link: the focus time moves from 08:00:00 to 09:00:01 while the
  // address is being opened, and this counts as success.
  urls.on_open = [&](std::string_view) { star_claude_session("2026-12-16T09:00:01Z"); };
  EXPECT_TRUE(opener.open_harness("claude", 1));
  EXPECT_NE(log_text().find("Claude Code 第 1 个置顶会话焦点已验证"), std::string::npos);
  EXPECT_FALSE(opener.open_harness("claude", 2));
  EXPECT_NE(log_text().find("Claude Code 置顶会话不足：需要 2，实际 1"), std::string::npos);
}

TEST_F(Opener, ZcodeRaisesItsWindowOnlyAndTraeWithoutItsPageRaisesNothing) {
  EXPECT_FALSE(opener.open_harness("zcode", 1));
  EXPECT_NE(log_text().find("K:1 zcode 无可用桌面窗口，未切换会话"), std::string::npos);
  window("Zhipu", 31);
  // The window belongs to a process named "Zhipu", and slot 4 is accepted although only the window
  // is raised and no session is chosen.
  EXPECT_TRUE(opener.open_harness("zcode", 4));
  EXPECT_NE(log_text().find("K:4 zcode 已唤起桌面窗口；应用未提供已验证的指定会话跳转"), std::string::npos);

  window("Trae CN", 41);
  EXPECT_FALSE(opener.open_harness("trae", 1));  // no observer, so no row was clicked
  // Only the zcode window is listed: a Trae window must stay where it is when the wanted row could
  // not be selected.
  EXPECT_EQ(windows.raised, std::vector<std::uint64_t>{31});
  // The window is still there, so this fails because of the number: 4 was accepted, 5 is not.
  EXPECT_FALSE(opener.open_harness("zcode", 5));
}

TEST_F(Opener, WithoutADisplayTheLogSaysSoAndNoRaiseIsClaimed) {
  windows.display = false;
  window("ChatGPT", 11);
  open("codex", 1);
  EXPECT_EQ(urls.opened.size(), 1u);  // the address is still handed over
  EXPECT_TRUE(windows.raised.empty());
  const std::string text = log_text();
  EXPECT_NE(text.find("K:1 codex 没有可用的 X11 显示，无法唤起桌面窗口"), std::string::npos);
  // The log text for the time taken to bring a window forward must be absent, since no window was
  // raised.
  EXPECT_EQ(text.find("前台耗时"), std::string::npos);
}

}  // namespace
}  // namespace dv::monitor
