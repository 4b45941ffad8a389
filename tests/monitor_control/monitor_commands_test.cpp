// The monitor commands through the dispatcher, against the real carried monitor program started
// and stopped by them, with every folder in a temporary home and the monitor on a free port.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <cstdlib>
#include <filesystem>

#include "core/files.hpp"
#include "main/command_table.hpp"
#include "monitor_control/monitor_process.hpp"
#include "platform/process_arguments.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using dv::Json;

namespace {

// Port 0 lets the kernel choose a free port. The acceptor closes on return, so the monitor can
// bind the number afterwards.
std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// The status line of a GET, or "" when nothing answers.
std::string http_status_line(std::uint16_t port, const std::string& target) {
  try {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:9753\r\nConnection: close\r\n\r\n";
    asio::write(s, asio::buffer(req));
    asio::streambuf buf;
    asio::read_until(s, buf, "\r\n");
    std::string line;
    // The manipulator returns an lvalue reference to the temporary stream, which getline needs.
    // getline stops at the line feed, so the carriage return is still at the end and is cut off
    // below.
    std::getline(std::istream(&buf) >> std::noskipws, line);
    return line.substr(0, line.find('\r'));
  } catch (const std::exception&) {
    // A refused connection throws, and so ends here. Tests read the empty string as "nothing is
    // listening".
    return "";
  }
}

// Gives each test its own home, port and command context. The environment variables are set before
// the first command, because both the commands and the monitor they start take their folders and
// port from there.
class MonitorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    port = free_port();
    ::setenv("APPDATA", home.path.c_str(), 1);
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path / ".config").c_str(), 1);
    ::setenv("DV_MONITOR_PORT", std::to_string(port).c_str(), 1);
    // The Bluetooth stack the family's pusher asks: a bus that does not exist, never the machine's.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home.path / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    // A test that ends early may leave a real monitor running, so it is stopped while its
    // executable is still there. After an uninstall, or when nothing was installed, there is
    // nothing to call.
    if (fs::exists(folder() / "dorvalink-monitor")) call("monitor_stop");
  }

  // Sends one command through the dispatcher and blocks until it is answered. The returned
  // reference stays valid for the whole test: each RecordedCall has its own allocation, so growth
  // of the vector does not move it.
  const dv::test::Outcome& call(std::string name, Json args = Json::object()) {
    calls.emplace_back(std::make_unique<dv::test::RecordedCall>(std::move(name), std::move(args)));
    dv::invoke_dispatch(std::move(calls.back()->call), h.ctx);
    return calls.back()->wait();
  }
  fs::path folder() const { return home.path / "DorvalinkStudio" / "monitor"; }
  // The stages since the test began, not since the last call, so expected lists grow from one
  // command to the next.
  std::vector<std::string> progress() {
    std::vector<std::string> stages;
    for (const auto& [event, payload] : h.app.emitted())
      if (event == "monitor_progress") stages.push_back(payload.get<std::string>());
    return stages;
  }

  dv::test::TempDir home;
  std::uint16_t port = 0;
  dv::test::CommandHarness h;
  std::vector<std::unique_ptr<dv::test::RecordedCall>> calls;
};

// Compared as dumped text, so the order of the keys counts as well as their values.
Json status(bool installed, bool running, const char* version, const char* mode) {
  return Json{{"installed", installed}, {"running", running}, {"version", version}, {"mode", mode}};
}

TEST_F(MonitorCommands, InstallStartAndStopTheRealMonitor) {
  auto& installed = call("monitor_install");
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(installed.value.dump(), status(true, false, "builtin-1.1.5", "codex").dump());
  // Installing by itself reports one stage; the checks and the launch belong to monitor_start.
  EXPECT_EQ(progress(), std::vector<std::string>{"replacing"});
  EXPECT_EQ(call("monitor_check_integrity").value.dump(), R"({"ok":true,"missing":[],"modified":[]})");

  auto& started = call("monitor_start");
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value.dump(), status(true, true, "builtin-1.1.5", "codex").dump());
  EXPECT_EQ(progress(), (std::vector<std::string>{"replacing", "checking", "starting"}));
  // Any HTTP status will do, since the nine characters stop before the code. With nothing
  // listening the line is empty and the comparison fails.
  EXPECT_EQ(http_status_line(port, "/live").substr(0, 9), "HTTP/1.1 ");
  EXPECT_EQ(dv::read_file(folder() / ".startup_done"), "1");
  const auto entry = dv::read_file(home.path / ".config" / "autostart" / "VelkaroMonitor.desktop");
  // The autostart entry must name the program that is running now, which here is the test binary.
  // The newlines on both sides make it a whole line of the file.
  EXPECT_NE(entry.find("\nTryExec=" + dv::platform::own_executable()->string() + "\n"), std::string::npos) << entry;

  // Running and current: no events, no restart.
  EXPECT_TRUE(call("monitor_start").value["running"].get<bool>());
  // Still the three stages from before: one from the install and two from the first start.
  EXPECT_EQ(progress().size(), 3u);

  auto& stopped = call("monitor_stop");
  ASSERT_TRUE(stopped.ok) << stopped.value;
  EXPECT_FALSE(stopped.value["running"].get<bool>());
  EXPECT_EQ(http_status_line(port, "/live"), "");
}

TEST_F(MonitorCommands, StartReinstallsAModifiedMonitorFirst) {
  ASSERT_TRUE(call("monitor_install").ok);
  auto bytes = dv::read_file(folder() / "dorvalink-monitor");
  // Flipping one bit in the middle keeps the size and the ELF header intact, so only a comparison
  // of the content can notice it.
  bytes[bytes.size() / 2] ^= 1;
  dv::write_file_atomic(folder() / "dorvalink-monitor", bytes);
  EXPECT_EQ(call("monitor_check_integrity").value.dump(),
            R"({"ok":false,"missing":[],"modified":["dorvalink-monitor"]})");
  auto& started = call("monitor_start");
  ASSERT_TRUE(started.ok) << started.value;
  // The first "replacing" comes from the explicit install. The second follows "checking", which
  // found the changed byte, and comes before "starting", so the altered program is not the one
  // launched.
  EXPECT_EQ(progress(), (std::vector<std::string>{"replacing", "checking", "replacing", "starting"}));
  EXPECT_TRUE(call("monitor_check_integrity").value["ok"].get<bool>());
  EXPECT_NE(dv::read_file(folder() / "install.log").find("] [INFO] built-in monitor files installed before start\n"),
            std::string::npos);
}

TEST_F(MonitorCommands, AForeignProgramOnThePortFailsTheStartAndSpawnsNothing) {
  asio::io_context io;
  // Bound before the monitor is started and held to the end of the test. It never calls accept(),
  // but the kernel still completes connections to a listening socket, so the port looks answered.
  asio::ip::tcp::acceptor squatter(io, {asio::ip::make_address("127.0.0.1"), port});
  const auto& install = call("monitor_install");
  ASSERT_TRUE(install.ok) << install.value;
  const auto& start = call("monitor_start");
  ASSERT_FALSE(start.ok);
  const std::string taken(dv::monitor_control::kPortTaken);
  // The start is tried twice, and the text holds the first failure followed by the retry's in
  // brackets. Here both are the same, as the port stays taken.
  EXPECT_EQ(start.value, taken + "（重试后仍失败：" + taken + "）");
  // No manifest in the folder shows that no monitor came up, and the status below must not take
  // the other program for ours.
  EXPECT_FALSE(fs::exists(folder() / "monitor-manifest.json"));
  EXPECT_FALSE(call("monitor_status").value["running"].get<bool>());
}

// A stand-in for the monitor's executable: its "start" does what the case says, the rest succeed.
void plant_monitor(const fs::path& folder, const std::string& start) {
  fs::create_directories(folder);
  // The script tests its first argument, so a "stop" or any other call falls through to exit 0.
  // The start text is pasted in as shell code and can end the script itself with its own exit or
  // exec.
  dv::write_file_atomic(folder / "dorvalink-monitor",
                        "#!/bin/sh\nif [ \"$1\" = start ]; then\n" + start + "\nfi\nexit 0\n");
  fs::permissions(folder / "dorvalink-monitor", fs::perms::owner_all);
}

TEST_F(MonitorCommands, ALauncherThatExitsFailsTheStartAtOnceWithWhatItPrinted) {
  plant_monitor(folder(),
                "echo 'dorvalink-monitor: error while loading shared libraries: libsimdjson.so.14: cannot open shared "
                "object file' >&2\necho second line >&2\nexit 127");
  // The start's own waits are long: only the launcher's exit can end it with this text.
  const auto started = dv::monitor_control::start_monitor_with_retry();
  ASSERT_FALSE(started);
  // The two lines the launcher wrote to stderr are joined with " / ", so the message and the log
  // entry each stay on one line.
  const std::string printed =
      "dorvalink-monitor: error while loading shared libraries: libsimdjson.so.14: cannot open shared object file / "
      "second line";
  // The status follows the fixed text directly, and there is no retry text in brackets, unlike the
  // timeout and port failures.
  EXPECT_EQ(started.error(), std::string(dv::monitor_control::kStartExited) + "127）：" + printed);
  EXPECT_NE(dv::read_file(folder() / "install.log")
                .find("] [ERROR] monitor exited during start with status 127: " + printed + "\n"),
            std::string::npos);
}

TEST_F(MonitorCommands, AMonitorThatRunsButNeverAnswersStillTimesOut) {
  // Short waits and no pause, since both attempts have to run into their limit: with 400 ms each,
  // a case ends quickly instead of after the default waits.
  dv::monitor_control::ControlTimings quick;
  quick.start_wait = std::chrono::milliseconds(400);
  quick.stop_wait = std::chrono::milliseconds(400);
  quick.retry_pause = std::chrono::milliseconds(0);
  const std::string timeout(dv::monitor_control::kStartTimeout);
  // Two ways to stay silent. "exit 0" is a launcher that ends cleanly, which is no failure by
  // itself, unlike the 127 above. "exec sleep 60" replaces the shell, so the started process
  // itself lives on without opening the port.
  for (const char* start : {"exit 0", "exec sleep 60"}) {
    plant_monitor(folder(), start);
    const auto started = dv::monitor_control::start_monitor_with_retry(quick);
    ASSERT_FALSE(started) << start;
    EXPECT_EQ(started.error(), timeout + "（重试后仍失败：" + timeout + "）") << start;
  }
}

TEST_F(MonitorCommands, ModeFileAndOffWhileStopped) {
  ASSERT_TRUE(call("monitor_install").ok);
  // An unknown mode is refused before anything is written, so the mode file must still be absent
  // afterwards.
  const auto& bad = call("monitor_set_mode", {{"mode", "qwen"}});
  EXPECT_EQ(bad.value, "非法的监控模式，仅支持 auto / codex / workbuddy / claude / zcode / deepseek / trae / off");
  EXPECT_FALSE(fs::exists(folder() / "harness_mode.txt"));

  // Blanks are trimmed and case is ignored: " OFF " is stored as "off". The monitor was not
  // running and stays that way.
  const auto& off = call("monitor_set_mode", {{"mode", " OFF "}});
  ASSERT_TRUE(off.ok) << off.value;
  EXPECT_EQ(off.value.dump(), status(true, false, "builtin-1.1.5", "off").dump());
  EXPECT_EQ(dv::read_file(folder() / "harness_mode.txt"), "off");
  EXPECT_NE(dv::read_file(folder() / "install.log").find("] [INFO] mode set to off\n"), std::string::npos);

  const auto& codex = call("monitor_set_mode", {{"mode", " Codex "}});
  ASSERT_TRUE(codex.ok) << codex.value;
  EXPECT_EQ(dv::read_file(folder() / "harness_mode.txt"), "codex");
  // Choosing a mode other than off starts the stopped monitor, without a monitor_start call.
  EXPECT_TRUE(codex.value["running"].get<bool>());
}

TEST_F(MonitorCommands, MappingAndSlotFilesHoldTheirExactBytes) {
  // Harness names are trimmed and lowered ("Codex " becomes "codex"). The keys stand in text order
  // in the file, so "10" comes before "2".
  ASSERT_TRUE(call("monitor_push_mapping", {{"mapping", {{"0", "Codex "}, {"10", "trae"}, {"2", "claude"}}}}).ok);
  EXPECT_EQ(dv::read_file(folder() / "harness_map.json"), R"({"mapping":{"0":"codex","10":"trae","2":"claude"}})");
  // A leading zero is refused, as "07" and "7" would name the same layer twice. The file keeps the
  // earlier mapping.
  EXPECT_EQ(call("monitor_push_mapping", {{"mapping", {{"07", "codex"}}}}).value, "层号必须是 0 到 31 的十进制整数");
  EXPECT_EQ(dv::read_file(folder() / "harness_map.json"), R"({"mapping":{"0":"codex","10":"trae","2":"claude"}})");

  EXPECT_TRUE(call("activate_slot", {{"slot", 0}}).ok);
  EXPECT_TRUE(call("activate_slot", {{"slot", 3}}).ok);
  EXPECT_EQ(call("activate_slot", {{"slot", 4}}).value, "slot out of range");
  // Slots count from 0 but the command lines from 1, so slot 0 gives K:1 and slot 3 gives K:4.
  // Lines are appended, and the refused slot 4 leaves none.
  EXPECT_EQ(dv::read_file(folder() / "ble_commands.txt"), "K:1\nK:4\n");
}

TEST_F(MonitorCommands, UninstallRemovesTheFolderButNothingALinkPointsAt) {
  ASSERT_TRUE(call("monitor_install").ok);
  dv::test::TempDir outside;
  dv::write_file_atomic(outside.path / "keep.txt", "mine");
  // The link lies inside the folder being removed. Removal has to delete the link itself;
  // following it would delete keep.txt.
  fs::create_directory_symlink(outside.path, folder() / "linked");
  const auto& removed = call("monitor_uninstall");
  ASSERT_TRUE(removed.ok) << removed.value;
  EXPECT_EQ(removed.value.dump(), status(false, false, "", "codex").dump());
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(dv::read_file(outside.path / "keep.txt"), "mine");
  EXPECT_TRUE(call("monitor_uninstall").ok);  // nothing left to remove is no failure
}

TEST_F(MonitorCommands, WithoutADataFolderNothingIsWrittenOrRemoved) {
  // All three are cleared, as any one left set could still supply a data folder. SetUp puts
  // APPDATA and HOME back for the next test.
  for (const char* v : {"APPDATA", "XDG_DATA_HOME", "HOME"}) ::unsetenv(v);
  for (const char* command : {"monitor_install", "monitor_uninstall"})
    EXPECT_EQ(call(command).value, "无法确定用户数据目录，已拒绝操作监控目录") << command;
  EXPECT_EQ(call("activate_slot", {{"slot", 1}}).value, "无法确定用户数据目录，已拒绝操作监控目录");
  // Asking for the status is still answered, with the values of a monitor that was never
  // installed.
  EXPECT_EQ(call("monitor_status").value.dump(), status(false, false, "", "codex").dump());
}

}  // namespace
