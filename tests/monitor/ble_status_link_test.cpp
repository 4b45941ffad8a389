// The pusher's GATT link against a fake BlueZ on a private bus.
#include "keyboard/ble_status_link.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/text_file.hpp"
#include "fake_bluez.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
using fake_bluez::FakeBluez;

fake_bluez::Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The text runs through the first newline, which is kept, or stops before a NUL, which is not;
// without either it is cut at 128 bytes.
TEST(BleValueText, EndsAtNulOrAfterLfWithin128Bytes) {
  EXPECT_EQ(ble_value_text(bytes("K:1\nL:2\n")), "K:1\n");
  // The explicit length is needed, because a plain literal would end at the NUL and never test it.
  EXPECT_EQ(ble_value_text(bytes(std::string("K:1\0x", 5))), "K:1");
  EXPECT_EQ(ble_value_text(bytes(std::string(200, 'a'))), std::string(128, 'a'));
  EXPECT_EQ(ble_value_text({}), "");
}

// The bus comes before the fake that connects to it, and the fake before the adapter made on it.
// The mutex guards what the callbacks collect, and the condition variable wakes a test waiting for
// keys.
struct LinkTest : ::testing::Test {
  test::PrivateBus bus;
  FakeBluez fake{bus.address()};
  test::TempDir dir;
  Clock& clock = system_clock();
  MonitorLog log{dir.path / "monitor.log", "PUSH: ", clock};
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> keys;
  std::string adapter = fake.add_adapter();

  // The key callback uses the fixture's members, so the link must be gone before the fixture is;
  // each test holds it in a local pointer.
  std::unique_ptr<GattStatusLink> link() {
    return std::make_unique<GattStatusLink>(
        platform::ble::system_facility(1500ms), log, clock,
        [this](int k) {
          std::lock_guard lock(mutex);
          keys.push_back(k);
          cv.notify_all();
        },
        GattStatusLinkTimings{10ms, 10ms});
  }
  // A paired keyboard with the monitor service; returns its characteristic.
  std::string keyboard(const std::string& address, std::vector<std::string> flags = {"read", "write", "notify"},
                       std::vector<std::string> known = {kMonitorServiceUuid}) {
    // The list of known services is separate from the service added next, so a device can have the
    // service without announcing it.
    const auto device = fake.add_device(adapter, {address, "Dorvalink K60", true, true, known});
    return fake.add_characteristic(fake.add_service(device, kMonitorServiceUuid), {kMonitorCharacteristicUuid, flags});
  }
  std::string log_text() { return read_text_file(dir.path / "monitor.log", 1u << 20).value_or(""); }
};

TEST_F(LinkTest, ConnectsWritesReadsAndTakesNotifiedKeys) {
  // A device that does not list the monitor service among its known ones is never asked.
  keyboard("C0:FF:EE:00:00:01", {"read", "write", "notify"}, {});
  const auto ch = keyboard("C0:FF:EE:00:00:02");
  std::vector<std::string> written;
  fake.on_write([&](const std::string& c, const fake_bluez::Bytes& v) {
    std::lock_guard lock(mutex);
    if (c == ch) written.emplace_back(v.begin(), v.end());
  });
  auto l = link();
  ASSERT_TRUE(l->connect()) << log_text();
  EXPECT_NE(log_text().find("BLE monitor connected (C0:FF:EE:00:00:02)"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("BLE notify 已启用"), std::string::npos);
  // The fake's call list must not mention the first device, which has the service but does not
  // list it.
  for (const auto& call : fake.calls()) EXPECT_EQ(call.find("dev_C0_FF_EE_00_00_01"), std::string::npos) << call;

  EXPECT_TRUE(l->send_line("S:0,0,0,0 T:0 D:0 W:4 P:0\n"));
  {
    std::lock_guard lock(mutex);
    // connect() itself writes one PING, so it stands before the caller's first line.
    EXPECT_EQ(written, (std::vector<std::string>{"PING\n", "S:0,0,0,0 T:0 D:0 W:4 P:0\n"}));
  }
  fake.set_value(ch, bytes("L:3\n"));
  EXPECT_EQ(l->read(), "L:3\n");

  fake.notify(ch, bytes("K:2\n"));
  fake.notify(ch, bytes("K:7\n"));  // not a slot key: dropped
  fake.notify(ch, bytes("K:4"));
  std::unique_lock lock(mutex);
  // K:4 is sent after K:7, so once two keys have arrived, the exact list also proves that K:7 was
  // dropped.
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return keys.size() >= 2; }));
  EXPECT_EQ(keys, (std::vector<int>{2, 4}));
}

// Without the notify flag connect() logs the fallback and still succeeds; keys are then found by
// reading.
TEST_F(LinkTest, WithoutNotificationsItStillConnectsAndPolls) {
  const auto ch = keyboard("C0:FF:EE:00:00:03", {"read", "write"});
  auto l = link();
  ASSERT_TRUE(l->connect()) << log_text();
  EXPECT_NE(log_text().find("BLE notify 启用失败，回退轮询读"), std::string::npos) << log_text();
  fake.set_value(ch, bytes("K:1\n"));
  EXPECT_EQ(l->read(), "K:1\n");
}

TEST_F(LinkTest, ADeviceThatGoesAwayEndsTheLink) {
  const auto ch = keyboard("C0:FF:EE:00:00:04");
  auto l = link();
  ASSERT_TRUE(l->connect());
  // The device's path is the part of the characteristic's path before "/service".
  fake.set_connected(ch.substr(0, ch.find("/service")), false);
  // The loss reaches the link over the bus a little later, so the test polls for up to 10 s
  // instead of checking once.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (l->connected() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(l->connected());
  EXPECT_FALSE(l->send_line("PING\n"));
}

TEST_F(LinkTest, NoKeyboardOrNoCharacteristicFailsWithoutHanging) {
  auto l = link();
  EXPECT_FALSE(l->connect());  // no device at all
  // Added after the first failed attempt: the same link object has to search again on the next
  // connect.
  const auto device = fake.add_device(adapter, {"C0:FF:EE:00:00:05", "x", true, true, {kMonitorServiceUuid}});
  fake.add_service(device, kMonitorServiceUuid);  // the service without its characteristic
  EXPECT_FALSE(l->connect());
  EXPECT_FALSE(l->connected());
  // A missing characteristic leads to one more discovery before connect() gives up, and the link
  // stays down.
  EXPECT_NE(log_text().find("BLE: 特性未找到，重试发现一次"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace dv::monitor
