/*
 * Checks how a serial port is recognised by sending PING and looking for PONG, and how the answers
 * about busy, foreign and keyboard ports are drawn from that. The tests run against a fake system:
 * they set a port's answers or errors first, make the call, then read back what was written,
 * opened, slept or listed. The clock is the fake's too, so exact times can be compared. What one
 * step sets on the fake stays in force for later steps of the same test, and some checks rely on
 * that.
 */
#include "transport/serial/port_probe.hpp"

#include <gtest/gtest.h>

#include "scan_fakes.hpp"

using namespace dv;
using namespace dv::transport;
using namespace dv::transport::serial;
using namespace std::chrono_literals;

namespace {

// The link is built from the fake's facilities, so the fake must be declared first.
struct Probe : ::testing::Test {
  test::FakeSystem sys;
  DeviceLink link{sys.facilities()};
  const std::string port = "/dev/ttyACM4";

  ProbeOutcome probe(PortRole hint = PortRole::Unhinted) { return probe_serial_port(link, hint, port); }
  // Gives each PING's time relative to the start, and checks on the way that nothing else was
  // written to the port.
  std::vector<milliseconds> ping_times(SteadyTime start) const {
    std::vector<milliseconds> out;
    for (const auto& [t, bytes] : sys.writes) {
      EXPECT_EQ(bytes, "PING\n");
      out.push_back(std::chrono::duration_cast<milliseconds>(t - start));
    }
    return out;
  }
};

}  // namespace

TEST_F(Probe, PongSplitOverTwoReads) {
  // Each string is one read, so PONG has to be looked for in the bytes gathered so far, not in
  // each read alone.
  sys.answers[port] = {"PO", "NG"};
  EXPECT_EQ(probe(), ProbeOutcome::Pong);
}

TEST_F(Probe, PongAfterAStatusLineAndANoisyByte) {
  // Covers a status line, a byte that is not valid UTF-8, an empty read, and PONG with text before
  // it and a line end after it.
  sys.answers[port] = {"S:1,0,2\n", "\xff", "", "xxPONG\r\n"};
  EXPECT_EQ(probe(), ProbeOutcome::Pong);
  EXPECT_EQ(sys.writes.size(), 1u) << "no PING is sent again once bytes arrived";
}

TEST_F(Probe, SixtyFourBytesWithoutPongEndTheProbeAtOnce) {
  // The PONG in the second read comes too late: the first 64 bytes already end the probe, without
  // any time passing on the clock.
  sys.answers[port] = {std::string(64, 'x'), "PONG"};
  const auto start = sys.clock.t;
  EXPECT_EQ(probe(), ProbeOutcome::Silent);
  EXPECT_EQ(sys.clock.t, start);
}

TEST_F(Probe, ASilentPortIsPingedAgainEveryHalfSecondThenSilent) {
  const auto start = sys.clock.t;
  EXPECT_EQ(probe(), ProbeOutcome::Silent);
  // The gaps are 500, 520 and 520 ms, and the probe gives up before a fifth PING.
  EXPECT_EQ(ping_times(start), (std::vector<milliseconds>{0ms, 500ms, 1020ms, 1540ms}));
  EXPECT_LE(sys.clock.t - start, 1700ms);
}

TEST_F(Probe, HintsAnswerWithoutOpeningAndFailedOpensSayOpenFailed) {
  sys.open_errors[port] = {SerialErrorKind::not_found, "No such file or directory"};
  // The open error is already set, so Pong here shows that a Monitor hint is answered without
  // trying the port.
  EXPECT_EQ(probe(PortRole::Monitor), ProbeOutcome::Pong);
  EXPECT_EQ(probe(PortRole::Studio), ProbeOutcome::Silent);
  sys.access_errors[port] = {SerialErrorKind::permission_denied, "Permission denied"};
  EXPECT_EQ(probe(PortRole::Studio), ProbeOutcome::OpenFailed);
  // Must come before the unhinted probe below, which does try to open the port.
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_EQ(probe(), ProbeOutcome::OpenFailed);
}

TEST_F(Probe, RecheckTellsWhatAConnectWouldSay) {
  // A port that now opens is no longer busy, so the user is told to refresh the list.
  EXPECT_EQ(recheck_busy_port(link, PortRole::Unhinted, port).text, "端口状态已变化，请刷新列表后重试");
  sys.open_errors[port] = {SerialErrorKind::not_found, "No such file or directory"};
  EXPECT_EQ(recheck_busy_port(link, PortRole::Unhinted, port).text, "端口不存在：设备可能未连接或仍在重启，请稍候重试");
  const std::vector<std::tuple<SerialError, std::string, BusyCause>> failures = {
      {{SerialErrorKind::busy, "Device or resource busy"},
       "/dev/ttyACM4 已被其他程序占用：请关闭占用它的程序后重试",
       BusyCause::held},
      {{SerialErrorKind::permission_denied, "Permission denied"},
       "无权打开 /dev/ttyACM4：当前账户没有读写该串口的权限，请点「修复串口权限」后重试",
       BusyCause::no_access},
      {{SerialErrorKind::no_device, "No such device"},
       "端口不可用：设备可能未连接、正在重启，或被其他程序占用",
       BusyCause::other},
  };
  for (const auto& [error, text, cause] : failures) {
    sys.open_errors[port] = error;
    const auto reason = recheck_busy_port(link, PortRole::Unhinted, port);
    EXPECT_EQ(reason.text, text);
    EXPECT_EQ(reason.cause, cause) << text;
  }

  // The configuration port is judged by its access rights, never opened.
  sys.opened.clear();
  // The loop's last open error is still set, yet it does not show in the answer, because only
  // access rights count for this role.
  EXPECT_EQ(recheck_busy_port(link, PortRole::Studio, port).text, "端口状态已变化，请刷新列表后重试");
  sys.access_errors[port] = {SerialErrorKind::permission_denied, "Permission denied"};
  EXPECT_EQ(recheck_busy_port(link, PortRole::Studio, port).cause, BusyCause::no_access);
  EXPECT_TRUE(sys.opened.empty());
}

TEST_F(Probe, KeepChecksOnlyForeignPortsThreeTimes) {
  const std::set<std::string> busy{"/dev/ttyACM1"}, keyboard{"/dev/ttyACM2"};
  // All four ports are unusable, so the first three entries can be kept only for being connected,
  // busy or a keyboard's, without a check.
  sys.unusable = {"/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3", "/dev/ttyUSB0"};
  EXPECT_TRUE(keep_device_entry(link, {"", "/dev/ttyACM3", "studio", {}, true}, busy, keyboard));
  EXPECT_TRUE(keep_device_entry(link, {"", "/dev/ttyACM1", "busy", {}, false}, busy, keyboard));
  EXPECT_TRUE(keep_device_entry(link, {"", "/dev/ttyACM2", "studio", {}, false}, busy, keyboard));
  EXPECT_TRUE(sys.usable_checks.empty());

  EXPECT_FALSE(keep_device_entry(link, {"", "/dev/ttyUSB0", "other", {}, false}, busy, keyboard));
  // A foreign port is dropped only after three failed checks with 300 ms sleeps, 900 ms in all, so
  // a brief failure does not remove it.
  EXPECT_EQ(sys.usable_checks.size(), 3u);
  EXPECT_EQ(sys.sleeps, std::vector<milliseconds>(3, 300ms));
  EXPECT_TRUE(keep_device_entry(link, {"", "/dev/ttyS0", "other", {}, false}, busy, keyboard));
  EXPECT_TRUE(sys.opened.empty()) << "foreign ports are never opened";
}

TEST_F(Probe, InterfaceMapIsReusedForUnderThirtySeconds) {
  sys.keyboard_port("/dev/ttyACM0", 0);
  sys.keyboard_port("/dev/ttyACM1", 3);
  sys.keyboard_port("/dev/ttyACM2", 1);
  sys.usb_port("/dev/ttyUSB0", 0x0403, "FT232R");
  // Only the keyboard's interfaces 0 and 3 enter the map. Interface 1 and the other USB adapter
  // are left out, and a port that is not in the map gets no hint.
  EXPECT_EQ(load_interface_map(link), (InterfaceMap{{"/dev/ttyACM0", 0}, {"/dev/ttyACM1", 3}}));
  EXPECT_EQ(port_hint(load_interface_map(link), "/dev/ttyACM0"), PortRole::Monitor);
  EXPECT_EQ(port_hint(load_interface_map(link), "/dev/ttyACM1"), PortRole::Studio);
  EXPECT_EQ(port_hint(load_interface_map(link), "/dev/ttyACM2"), PortRole::Unhinted);
  EXPECT_EQ(sys.list_calls, 1);

  // At 29.9 s the map is still reused; at exactly 30 s the ports are listed again.
  sys.clock.advance(29900ms);
  load_interface_map(link);
  EXPECT_EQ(sys.list_calls, 1);
  sys.clock.advance(100ms);
  load_interface_map(link);
  EXPECT_EQ(sys.list_calls, 2);
}
