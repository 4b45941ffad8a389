// Finding, probing, keeping and losing the keyboard's status port: timing rules over a fake port
// and a manual clock, the rest over pseudo-terminals behind a copy of the sysfs shape.
#include "keyboard/status_port.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/files.hpp"
#include "keyboard/line_protocol.hpp"
#include "keyboard_peer.hpp"
#include "platform/serial_port.hpp"
#include "temp_home.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::KeyboardPeer;
using testing::TempDir;

// A port that answers PONG a fixed time after each PING, on the manual clock.
class DelayedPong : public StatusPortDriver {
 public:
  // A delay of nullopt means a port that opens normally but gives no answer.
  DelayedPong(ManualClock& clock, std::optional<Millis> delay) : clock_(clock), delay_(delay) {}
  std::vector<std::string> candidates() override { return {"port"}; }
  std::unique_ptr<StatusLink> open(const std::string&, Millis) override {
    // Counts attempts to open, which is how the search test sees whether a search really took
    // place.
    ++opens;
    return std::make_unique<Link>(*this);
  }
  int opens = 0;

 private:
  struct Link : StatusLink {
    explicit Link(DelayedPong& d) : d(d) {}
    // The link reads the delay and the clock through its driver, so the driver must outlive it.
    DelayedPong& d;
    // Time of the PING still waiting for its answer; empty when none is due.
    std::optional<SteadyTime> ping;
    std::string read_available() override {
      // The limit is inclusive: with a delay of 700 ms the answer is there at exactly 700 ms.
      if (ping && d.delay_ && d.clock_.steady() - *ping >= *d.delay_) {
        // Clearing the time gives one PONG for one PING; otherwise each later read would return it
        // again.
        ping.reset();
        return "PONG\nL:1\n";
      }
      return "";
    }
    void write(std::string_view t) override {
      // Other lines are dropped. A second PING before the answer starts the delay anew.
      if (t == kPingLine) ping = d.clock_.steady();
    }
  };
  // This must be the clock the code under test waits on, or the delay would not pass.
  ManualClock& clock_;
  std::optional<Millis> delay_;
};

TEST(Probe, PongMustComeWithin700ms) {
  // The cases lie on both sides of the limit: 700 ms is still taken, 800 ms is not.
  struct Case {
    std::optional<Millis> delay;
    bool taken;
  } cases[] = {{0ms, true}, {600ms, true}, {700ms, true}, {800ms, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    ManualClock clock(WallTime{});
    DelayedPong driver(clock, c.delay);
    // A failure prints the delay in milliseconds, or -1 for the port that stays silent.
    EXPECT_EQ(test_status_port(driver, "port", clock), c.taken) << (c.delay ? c.delay->count() : -1);
    // The clock starts at SteadyTime{}, so its reading is the whole cost of the probe: at most 950
    // ms, for the silent port too.
    EXPECT_LE(clock.steady() - SteadyTime{}, 200ms + 750ms);  // settle + bounded wait
  }
}

TEST(Search, AtMostEveryThreeSecondsAndOneWarningPerAbsence) {
  TempDir dir;
  ManualClock clock(WallTime{});
  MonitorLog log(dir.path / "monitor.log", "", clock);
  DelayedPong driver(clock, std::nullopt);
  StatusPort port(driver, clock, log);
  port.search_if_due();
  // Called at once after the first search, this one falls within the pause and must not open the
  // port.
  port.search_if_due();
  EXPECT_EQ(driver.opens, 1);
  // 3100 ms is just past the three-second pause, so the next call searches again.
  clock.advance(3100ms);
  port.search_if_due();
  EXPECT_EQ(driver.opens, 2);
  const std::string text = read_file(dir.path / "monitor.log");
  // The first position of the full text is compared with the last position of its opening words. A
  // second warning would move the last position and fail the test.
  EXPECT_EQ(text.find("监控口未识别(PING无响应)，3秒后重试；不占用其它串口"), text.rfind("监控口未识别"));
}

// Real time that a test can move forward at once, to pass the 3 s search pause.
struct SkippingClock : Clock {
  // Added to both wall and steady time, so the two clocks move forward together.
  std::chrono::nanoseconds offset{0};
  WallTime wall() const override {
    return std::chrono::system_clock::now() + std::chrono::duration_cast<WallTime::duration>(offset);
  }
  SteadyTime steady() const override { return std::chrono::steady_clock::now() + offset; }
  // Sleeping stays real because the pseudo-terminals answer in real time; skipping the wait would
  // give them no chance to reply.
  void sleep(Millis d) override { std::this_thread::sleep_for(d); }
};

// A copy of the sysfs shape with the keyboard's interfaces pointing at ptys through dev/ links.
struct Keyboards : ::testing::Test {
  TempDir dir;
  fs::path sys() const { return dir.path / "sys"; }
  fs::path dev() const { return dir.path / "dev"; }
  std::map<std::string, fs::path> itf;

  void SetUp() override { fs::create_directories(dev()); }
  // The value is written with a line end, as sysfs does, so the reader has to strip it.
  void attr(const fs::path& folder, const std::string& name, const std::string& value) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << value << "\n";
  }
  // Builds one tty entry. With usb "1-2" and interface "03" the interface folder is "1-2:1.03",
  // and the vendor and product ids sit one level above it. Two ports with the same usb name share
  // that device folder, like two interfaces of one keyboard.
  void port(const std::string& tty, const std::string& usb, const std::string& vid, const std::string& pid,
            const std::string& interface, const std::string& target) {
    const auto device = sys() / "devices/usb1" / usb;
    attr(device, "idVendor", vid);
    attr(device, "idProduct", pid);
    const auto i = device / (usb + ":1." + interface);
    attr(i, "bInterfaceNumber", interface);
    const auto cls = sys() / "class/tty" / tty;
    fs::create_directories(cls);
    // The link is relative to the class folder, as in the real sysfs, so the reader must resolve
    // it from there.
    fs::create_directory_symlink(fs::relative(i, cls), cls / "device");
    // Stands for the device node: opening it reaches the pseudo-terminal of the test's peer.
    fs::create_symlink(target, dev() / tty);
  }
  // Ports are known by their path under dev(), not by the pseudo-terminal the link leads to.
  std::string name(const std::string& tty) const { return (dev() / tty).string(); }
};

TEST_F(Keyboards, OnlyTheStatusInterfaceOfTheKeyboardIsACandidate) {
  // ttyACM1 is the same keyboard with interface 03, and ttyACM2 has interface 00 but other ids.
  // Either check alone would let one of them through.
  KeyboardPeer status, config, other;
  port("ttyACM0", "1-2", "1d50", "615e", "00", status.path());
  port("ttyACM1", "1-2", "1d50", "615e", "03", config.path());
  port("ttyACM2", "1-3", "2341", "0043", "00", other.path());
  const auto driver = system_status_ports({sys(), dev()});
  EXPECT_EQ(driver->candidates(), std::vector<std::string>{name("ttyACM0")});

  MonitorLog log(dir.path / "monitor.log", "", system_clock());
  StatusPort keeper(*driver, system_clock(), log);
  keeper.search_if_due();
  EXPECT_TRUE(keeper.is_open());
  EXPECT_EQ(status.wait_for("PING"), "PING");
  EXPECT_TRUE(config.lines().empty());  // the configuration interface never sees a byte
  EXPECT_TRUE(other.lines().empty());
}

TEST_F(Keyboards, ASilentFirstCandidateIsLeftForTheSecond) {
  // Constructed with false, the first peer gives no PONG, so its probe has to time out before the
  // second port is tried.
  KeyboardPeer silent(false), answering;
  port("ttyACM0", "1-2", "1d50", "615e", "00", silent.path());
  port("ttyACM4", "1-4", "1d50", "615e", "00", answering.path());
  const auto driver = system_status_ports({sys(), dev()});
  MonitorLog log(dir.path / "monitor.log", "", system_clock());
  StatusPort keeper(*driver, system_clock(), log);
  keeper.search_if_due();
  ASSERT_TRUE(keeper.is_open());
  EXPECT_EQ(keeper.name(), name("ttyACM4"));
  EXPECT_NE(read_file(dir.path / "monitor.log").find("Keyboard status port connected: " + name("ttyACM4")),
            std::string::npos);
  // The silent port was closed after its probe: anyone may open it now.
  auto reopened = platform::open_serial_port(silent.path(), 115200);
  EXPECT_TRUE(reopened.has_value());
}

TEST_F(Keyboards, APortHeldByAnotherProgramIsNeverProbed) {
  KeyboardPeer held;
  port("ttyACM0", "1-2", "1d50", "615e", "00", held.path());
  // The holder must stay in scope until the checks are done; once it is destroyed the port could
  // be opened again.
  auto holder = platform::open_serial_port(held.path(), 115200);
  ASSERT_TRUE(holder.has_value());
  const auto driver = system_status_ports({sys(), dev()});
  MonitorLog log(dir.path / "monitor.log", "", system_clock());
  StatusPort keeper(*driver, system_clock(), log);
  keeper.search_if_due();
  EXPECT_FALSE(keeper.is_open());
  // Finding the port closed is not enough: no byte may have reached the device that the other
  // program is using.
  EXPECT_TRUE(held.lines().empty());
}

TEST_F(Keyboards, UnpluggingLogsOneReadErrorThenOneWarning) {
  auto kb = std::make_unique<KeyboardPeer>();
  port("ttyACM0", "1-2", "1d50", "615e", "00", kb->path());
  const auto driver = system_status_ports({sys(), dev()});
  // A plain system clock would make the three later searches wait out their pauses in real time.
  SkippingClock clock;
  MonitorLog log(dir.path / "monitor.log", "", clock);
  StatusPort keeper(*driver, clock, log);
  keeper.search_if_due();
  ASSERT_TRUE(keeper.is_open());
  keeper.send_status(status_line({1, 0, 2, 3}, 48213, 3));
  EXPECT_EQ(kb->wait_for("S:"), "S:1,0,2,3 T:0 D:48213 W:3 P:0");
  kb->pty().close_slave();
  kb->unplug();
  // Gives the reader up to about one second, 100 rounds of 10 ms, to notice the loss, and stops as
  // soon as it closes the port.
  for (int i = 0; i < 100 && keeper.is_open(); ++i) {
    keeper.read();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(keeper.is_open());
  // With both the node and the class entry gone there is no candidate left, which leads to the
  // "not found" warning and not to the one about a missing PING answer.
  fs::remove(dev() / "ttyACM0");
  fs::remove_all(sys() / "class/tty/ttyACM0");
  for (int i = 0; i < 3; ++i) {
    // Four seconds exceed the three-second pause, so all three calls really search and the single
    // warning is not due to skipped searches.
    clock.offset += 4s;
    keeper.search_if_due();
  }
  const std::string text = read_file(dir.path / "monitor.log");
  // Presence is checked first, because find and rfind also agree when the text is missing
  // altogether.
  EXPECT_NE(text.find("Port read error: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Port read error"), text.rfind("Port read error"));
  const std::string warning = "Keyboard serial port not found (connect the keyboard via USB)";
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  EXPECT_EQ(text.find(warning), text.rfind(warning));
}

}  // namespace
}  // namespace dv::monitor
