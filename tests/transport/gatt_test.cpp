// The Bluetooth LE device list and link, through the BlueZ facility, against a fake BlueZ on a
// private bus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_bluez.hpp"
#include "link_harness.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"
#include "transport/commands.hpp"
#include "transport/gatt/device_id_text.hpp"
#include "transport/gatt/device_list.hpp"
#include "transport/gatt/gatt_link.hpp"

using namespace dv;
using namespace dv::transport;
using namespace dv::transport::gatt;
using namespace std::chrono_literals;
using fake_bluez::Behaviour;
using fake_bluez::Bytes;

namespace {

using test::frame;

// The id's bytes are written as numbers: "BT" is 66, 84. An id that is not valid UTF-8, such as
// the one ending in 0xff below, therefore survives the trip through JSON.
TEST(DeviceIdText, IsCompactJsonOfTheIdBytesAndReadsBackExactly) {
  EXPECT_EQ(ble_device_id_text("BT"), R"({"Unix":[66,84]})");
  for (const std::string& id :
       {std::string("/org/bluez/hci0/dev_C0_FF_EE_00_00_01"), std::string("\xe8\x93\x9d\x01\xff", 5)})
    EXPECT_EQ(parse_ble_device_id_text(ble_device_id_text(id)).value(), id);
  // Whitespace around the JSON is accepted; other trailing text is not, as the next test shows.
  EXPECT_EQ(parse_ble_device_id_text(" \n{\"Unix\":[66,84]}\r\n ").value(), "BT");
}

TEST(DeviceIdText, RefusesAnythingElse) {
  // In turn: stray text inside the object, another platform's key, a number too big for a byte, a
  // string in place of the array, an array without its key, two keys at once, and no text.
  for (const char* text : {R"({"Unix":[66,84]} x)", R"({"Windows":[66,84]})", R"({"Unix":[256]})", R"({"Unix":"BT"})",
                           R"([66,84])", R"({"Unix":[66],"Windows":[84]})", ""}) {
    EXPECT_FALSE(parse_ble_device_id_text(text)) << text;
  }
  EXPECT_EQ(parse_ble_device_id_text(R"({"Windows":[66,84]})").error().message,
            "cannot deserialize Windows OS string on Unix");
}

// Runs the real facility against the fake BlueZ. The bus is declared before the fake because the
// fake needs its address; members are destroyed in reverse, so the bus also outlasts everything
// that uses it.
struct Gatt : ::testing::Test {
  test::PrivateBus bus;
  fake_bluez::FakeBluez fake{bus.address()};
  platform::ble::FacilityPtr facility = platform::ble::system_facility(1500ms);
  // Short waits, since some tests let them run out in full.
  GattTimings timings{300ms, 300ms, 1500ms};
  test::TempDir home;
  Runtime rt{2, 2};
  test::RecordingApp app;
  ActiveConnection connection;

  // Each test gets its own APPDATA directory, so connection_log() sees only what that test's links
  // wrote.
  void SetUp() override { ::setenv("APPDATA", home.path.c_str(), 1); }
  void TearDown() override { ::unsetenv("APPDATA"); }

  // Object paths on the fake bus, empty until add_keyboard() fills them; connect_keyboard() must
  // come after it.
  std::string adapter, device, service, characteristic;
  // Builds the chain adapter, device, service, characteristic, each under the path of the one
  // before. The defaults give a keyboard that connects; tests change one argument to break or
  // narrow one step.
  void add_keyboard(std::vector<std::string> flags = {"read", "write", "notify"}, std::uint16_t mtu = 247,
                    bool connected = true) {
    adapter = fake.add_adapter();
    device = fake.add_device(adapter, {"C0:FF:EE:00:00:01", "Dorvalink K60", true, connected, {kStudioServiceUuid}});
    service = fake.add_service(device, kStudioServiceUuid);
    characteristic = fake.add_characteristic(service, {kStudioCharacteristicUuid, flags, mtu});
  }

  test::Outcome connect_to(const std::string& id_text) {
    // The coroutine reaches its captures through this lambda object, and id_text by reference, so
    // both must live until it ends. Naming the lambda and blocking in run_body() ensures that.
    auto body = [&]() -> Task<Json> {
      co_return Json(co_await gatt::connect(app, rt, connection, facility, id_text, timings));
    };
    return test::run_body(rt, body());
  }
  test::Outcome connect_keyboard() { return connect_to(ble_device_id_text(device)); }

  // Gives an empty string when the file does not exist, so comparing with "" checks that nothing
  // was logged.
  std::string connection_log() const {
    std::ifstream in(home.path / "DorvalinkStudio" / "connection.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Polls for up to 3 s (300 turns of 10 ms), because the call may reach the fake after the step
  // that caused it has returned. The text must match whole: method name, a space, object path.
  bool called(const std::string& call) {
    for (int i = 0; i < 300; ++i) {
      const auto calls = fake.calls();
      if (std::find(calls.begin(), calls.end(), call) != calls.end()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(Gatt, ListsConnectedKeyboardsWithTheStudioService) {
  EXPECT_EQ(list_studio_devices(*facility, timings), std::vector<DeviceEntry>{});  // no adapter: at once
  add_keyboard();
  // An empty name stays an empty label, while a missing name becomes "Unknown". The last two
  // devices must be left out: one is paired but not connected, the other offers a different
  // service.
  fake.add_device(adapter, {"AA:00:00:00:00:02", "", true, true, {kStudioServiceUuid}});
  fake.add_device(adapter, {"AA:00:00:00:00:03", std::nullopt, true, true, {kStudioServiceUuid}});
  fake.add_device(adapter, {"AA:00:00:00:00:04", "Paired, away", true, false, {kStudioServiceUuid}});
  fake.add_device(adapter, {"AA:00:00:00:00:05", "A mouse", true, true, {"00001812-0000-1000-8000-00805f9b34fb"}});
  const auto entries = list_studio_devices(*facility, timings);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> labels;
  for (const auto& e : *entries) {
    labels.push_back(e.label);
    EXPECT_EQ(e.kind, "other");
    EXPECT_EQ(e.busy_reason, std::nullopt);
    // False even though the device is connected over Bluetooth, so this field does not report the
    // radio's state.
    EXPECT_FALSE(e.connected);
  }
  // Sorted because the test does not rely on the order in which devices are listed.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"", "Dorvalink K60", "Unknown"}));
  const auto k60 = std::find_if(entries->begin(), entries->end(), [](auto& e) { return e.label == "Dorvalink K60"; });
  // The entry's id is the device's object path in the text form that connect takes, so a listed
  // entry can be passed straight back.
  EXPECT_EQ(k60->id, ble_device_id_text(device));
}

TEST_F(Gatt, ListsNothingWhileTheRadioIsOffAndEachKeyboardOnce) {
  add_keyboard();
  fake.set_powered(adapter, false);
  const auto start = std::chrono::steady_clock::now();
  // A radio that is off gives an empty list, not an error, but only after the full adapter wait,
  // in case it is switched on meanwhile.
  EXPECT_EQ(list_studio_devices(*facility, timings), std::vector<DeviceEntry>{});
  EXPECT_GE(std::chrono::steady_clock::now() - start, timings.adapter_wait);

  fake.set_powered(adapter, true);
  // The scan sees the connected keyboard again within the window: it is listed once.
  std::thread advertise([&] {
    // Discovery starting is the signal that the first pass is over. Removing the device any
    // earlier could hide it from that pass, and the test would no longer show that duplicates are
    // merged.
    EXPECT_TRUE(called("StartDiscovery " + adapter));  // the connected part has been listed
    fake.remove(device);
    // Added again with the same address, the device turns up as new during the scan. The main
    // thread does not touch this variable until the join.
    device = fake.add_device(adapter, {"C0:FF:EE:00:00:01", "Dorvalink K60", true, true, {kStudioServiceUuid}});
  });
  const auto entries = list_studio_devices(*facility, timings);
  advertise.join();
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_TRUE(called("StopDiscovery " + adapter));
}

TEST_F(Gatt, ConnectRefusesWithTheStepsTextAndLeavesTheSlotEmpty) {
  // No adapter has been added yet, so connecting stops at the first step.
  const auto bad = connect_to(ble_device_id_text("/org/bluez/hci0/dev_00"));
  EXPECT_EQ(bad.value, "Failed to access the BT adapter");
  add_keyboard({"read", "write"});
  const auto no_notify_char = characteristic;
  struct Case {
    std::string name, id_text, text;
  };
  // One device has no services and the other has the studio service without its characteristic, so
  // each gets one step further than the last before it fails.
  const std::string other = fake.add_device(adapter, {"AA:00:00:00:00:07", "Bare", true, true, {}});
  const std::string half = fake.add_device(adapter, {"AA:00:00:00:00:08", "Half", true, true, {}});
  fake.add_service(half, kStudioServiceUuid);
  const Case cases[] = {
      {"id with text after it", ble_device_id_text(device) + " x", "设备标识解析失败："},
      {"another platform's id", R"({"Windows":[66,84]})",
       "设备标识解析失败：cannot deserialize Windows OS string on Unix"},
      {"no such device", ble_device_id_text(adapter + "/dev_99"), "Failed to open the device: "},
      {"no studio service", ble_device_id_text(other),
       "Failed to connect: Unable to locate the required studio GATT service"},
      {"no studio characteristic", ble_device_id_text(half),
       "Failed to connect: Unable to locate the required studio GATT characteristic"},
      {"no notifications", ble_device_id_text(device),
       "Failed to subscribe to the studio characteristic: characteristic does not support indications or "
       "notifications"},
  };
  for (const auto& c : cases) {
    const auto r = connect_to(c.id_text);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_TRUE(r.value.is_string()) << c.name;
    EXPECT_TRUE(r.value.get<std::string>().starts_with(c.text)) << c.name << ": " << r.value;
    // A text ending in a colon and a space must be the whole message: nothing follows "Failed to
    // open the device: ". The other texts are checked only as beginnings, since details may
    // follow.
    if (c.text.ends_with(": ")) {
      EXPECT_EQ(r.value.get<std::string>(), c.text) << c.name;
    }
  }
  // No refused attempt may take the slot, send an event or write to the log; the reply alone
  // carries the failure.
  EXPECT_EQ(connection.slot.connection_id, 0u);
  EXPECT_TRUE(app.all().empty());
  EXPECT_EQ(connection_log(), "");
}

TEST_F(Gatt, ConnectGivesUpOnStepsThatNeverEnd) {
  // The device starts out disconnected, so connecting has to go through the Connect call that is
  // held up next.
  add_keyboard({"write", "notify"}, 247, false);
  fake.behave("Connect", Behaviour{0ms, "", true});
  auto r = connect_keyboard();
  EXPECT_TRUE(r.value.get<std::string>().starts_with("Failed to connect the device: timed out")) << r.value;

  // Default behaviour is put back before the next fault is set, so each attempt fails at one step
  // only.
  fake.behave("Connect", {});
  fake.behave("StartNotify", Behaviour{0ms, "org.bluez.Error.Failed", false});
  r = connect_keyboard();
  EXPECT_TRUE(r.value.get<std::string>().starts_with(
      "Failed to subscribe to the studio characteristic: enabling notifications"))
      << r.value;

  fake.behave("StartNotify", {});
  fake.set_powered(adapter, false);
  r = connect_keyboard();
  EXPECT_EQ(r.value, "Failed to wait for the BT adapter access: Bluetooth stayed off for 1 s");
  EXPECT_EQ(connection.slot.connection_id, 0u);
}

TEST_F(Gatt, CarriesBytesBothWaysInWritesTheCharacteristicTakesWhole) {
  // With an MTU of 23, a write carries 20 bytes, as 3 go to the protocol's header. The 45-byte
  // block below must therefore arrive as 20, 20 and 5.
  add_keyboard({"write", "notify"}, 23);
  std::mutex m;
  std::vector<Bytes> writes;
  fake.on_write([&](const std::string&, const Bytes& v) {
    std::lock_guard lock(m);
    writes.push_back(v);
  });
  const auto r = connect_keyboard();
  ASSERT_TRUE(r.ok) << r.value;
  const auto id = r.value.get<std::uint64_t>();
  EXPECT_TRUE(fake.notifying(characteristic));  // on before the answer

  Bytes block(45);
  // Every byte holds its own index, so a lost, repeated or swapped piece shows when the writes are
  // joined.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(test::send_data(connection, frame(id, block)).ok);
  ASSERT_TRUE(test::send_data(connection, frame(id)).ok);  // nothing to write
  for (int i = 0; i < 300; ++i) {
    std::lock_guard lock(m);
    if (writes.size() >= 3) break;
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lock(m);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].size(), 20u);
    Bytes joined;
    for (auto& w : writes) joined.insert(joined.end(), w.begin(), w.end());
    EXPECT_EQ(joined, block);
  }

  fake.notify(characteristic, {0xab, 0x01});
  fake.notify(characteristic, {0xad});
  // Waits for the byte count, not for a number of events, so the test does not depend on how
  // notifications are grouped; only the order of the bytes matters.
  ASSERT_TRUE(app.wait_for([&] { return app.data_of(id).size() == 3; }));
  EXPECT_EQ(app.data_of(id), (std::vector<std::uint8_t>{0xab, 0x01, 0xad}));
}

TEST_F(Gatt, ADisconnectionEndsTheLinkOnce) {
  add_keyboard();
  const auto id = connect_keyboard().value.get<std::uint64_t>();
  // The far side drops the connection; nothing here asked for it, so the page must be told and the
  // log must say so.
  fake.set_connected(device, false);
  ASSERT_TRUE(app.wait_for([&] { return !app.events("connection_disconnected").empty(); }));
  // A refused send shows the link's end has run its course; only then is the count final.
  EXPECT_FALSE(test::send_data(connection, frame(id, {1})).ok);
  const auto ends = app.events("connection_disconnected");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].payload, (Json{{"connectionId", id}}));
  EXPECT_NE(connection_log().find("gatt: 蓝牙连接事件 Disconnected"), std::string::npos);
}

TEST_F(Gatt, AFailedWriteEndsTheLinkOnceAndStopsItsNotifications) {
  add_keyboard();
  const auto id = connect_keyboard().value.get<std::uint64_t>();
  fake.behave("WriteValue", Behaviour{0ms, "org.bluez.Error.Failed", false});
  // The send still succeeds: its reply only says that the queue took the block. The write fails
  // afterwards, and the page learns of it through the disconnection event.
  ASSERT_TRUE(test::send_data(connection, frame(id, {1, 2})).ok);
  ASSERT_TRUE(app.wait_for([&] { return !app.events("connection_disconnected").empty(); }));
  EXPECT_EQ(app.events("connection_disconnected").size(), 1u);
  EXPECT_NE(connection_log().find("gatt: 写失败"), std::string::npos);
  // The device is still connected after a failed write, so the link has to turn its notifications
  // off itself.
  EXPECT_TRUE(called("StopNotify " + characteristic));
  EXPECT_EQ(connection.slot.connection_id, 0u);
}

TEST_F(Gatt, ClosingOrReplacingTheLinkEndsItsTasksSilently) {
  add_keyboard();
  const auto first = connect_keyboard().value.get<std::uint64_t>();
  // Connecting again while a link is open replaces it and takes the next id, which lets the page
  // tell the two links apart.
  const auto second = connect_keyboard().value.get<std::uint64_t>();
  EXPECT_EQ(second, first + 1);
  EXPECT_TRUE(app.events("connection_disconnected").empty());  // the replaced link ended silently

  // Closing sends one event of its own. A second one would mean that the link's task had also
  // reported its end.
  ASSERT_TRUE(test::run_body(rt, transport_close(app, connection, second)).ok);
  EXPECT_EQ(app.events("connection_disconnected").size(), 1u);  // transport_close's own
  EXPECT_TRUE(called("StopNotify " + characteristic));
  // A notification and a disconnection after the end carry no id. The facility hands the bus's
  // signals on in order: once a new link on the device has its own value, the old link has had its
  // turn at both.
  fake.notify(characteristic, {0x01});
  fake.set_connected(device, false);
  const auto third = connect_keyboard().value.get<std::uint64_t>();
  fake.notify(characteristic, {0x02});
  ASSERT_TRUE(app.wait_for([&] { return !app.data_of(third).empty(); }));
  // Had the closed link still been listening, the first notification would have added an event
  // here.
  EXPECT_EQ(app.events("connection_data").size(), 1u);  // the new link's
  EXPECT_EQ(app.events("connection_disconnected").size(), 1u);
  // A disconnection that ends a live link is logged; this one came after the close and must leave
  // no trace.
  EXPECT_EQ(connection_log(), "");
}

}  // namespace
