// The BlueZ side of the Bluetooth LE facility against a fake BlueZ on a private bus.
#include <gtest/gtest.h>

#include <dirent.h>

#include <condition_variable>
#include <mutex>

#include "fake_bluez.hpp"
#include "platform/ble.hpp"
#include "platform/linux/dbus_loop.hpp"
#include "support/private_bus.hpp"

namespace dv::platform::ble {
namespace {

using namespace std::chrono_literals;
using fake_bluez::Behaviour;
using fake_bluez::FakeBluez;

constexpr const char* kService = "00000000-0196-6107-c967-c5cfb1c2482a";
constexpr const char* kChar = "00000001-0196-6107-c967-c5cfb1c2482a";

// Values and notices from the facility's thread, waited for by the test.
template <class T>
class Inbox {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
    cv_.notify_all();
  }
  // Returns everything received so far, which may be more than count, or fewer once the cap has
  // passed. The caller's comparison then fails, so a lost value cannot hang the test.
  std::vector<T> wait(std::size_t count, std::chrono::milliseconds cap = 10s) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so values pushed before the call are not missed.
    cv_.wait_for(lock, cap, [&] { return items_.size() >= count; });
    return items_;
  }
  std::vector<T> now() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

// Linux lists each thread of the process as an entry in this folder, beside "." and "..", which
// are skipped.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Reports a failed result with its description as a test failure, so calls that are expected to
// work can be chained without a check after each.
template <class T>
T value_of(Result<T> r) {
  if (!r) ADD_FAILURE() << describe(r.error());
  return std::move(r).value();
}

testing::AssertionResult done(const Result<void>& r) {
  if (r) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(r.error());
}

class BluezTest : public ::testing::Test {
 protected:
  // The order matters: the fake needs the bus address, and members are destroyed in reverse, so
  // the facility goes first, while the bus and the fake still answer.
  test::PrivateBus bus;
  FakeBluez fake{bus.address()};
  // The limit for a call is kept short so that the test of an unanswered call does not take long.
  FacilityPtr facility = system_facility(700ms);

  // A connected keyboard with the studio service.
  struct Keyboard {
    std::string adapter, device, service, characteristic;
  };
  // Builds the tree from the top down, as each object is added under the path returned for the one
  // before. Tests change the flags to take abilities away, or start with the device disconnected.
  Keyboard keyboard(std::vector<std::string> flags = {"read", "write", "notify"}, bool connected = true) {
    Keyboard k;
    k.adapter = fake.add_adapter();
    k.device = fake.add_device(k.adapter, {"C0:FF:EE:00:00:01", "Dorvalink K60", true, connected, {kService}});
    k.service = fake.add_service(k.device, kService);
    k.characteristic = fake.add_characteristic(k.service, {kChar, flags, 185});
    return k;
  }
  // Walks from device to service to characteristic and expects one match at each step. The device
  // and service handles go at the end of the function, so the characteristic must work without
  // them.
  CharacteristicPtr characteristic_of(const Keyboard& k) {
    auto device = value_of(facility->open_device(k.device));
    auto services = value_of(device->services(kService));
    EXPECT_EQ(services.size(), 1u);
    auto chars = value_of(services.front()->characteristics(kChar));
    EXPECT_EQ(chars.size(), 1u);
    return chars.front();
  }
};

// A bus with nobody on it: the facility itself can still be made, and the lack of BlueZ shows as a
// null adapter and a failed open.
TEST(BluezWithoutBluez, HasNoAdapterAndOpensNothing) {
  test::PrivateBus bus;
  auto facility = system_facility(500ms);
  EXPECT_EQ(facility->default_adapter(), nullptr);
  EXPECT_FALSE(facility->open_device("/org/bluez/hci0/dev_00").has_value());
}

TEST_F(BluezTest, FindsTheAdapterItsRadioStateAndItsDevices) {
  // Asked once before the adapter exists and again after, so the first null must not be
  // remembered.
  EXPECT_EQ(facility->default_adapter(), nullptr);
  const auto k = keyboard();
  fake.add_device(k.adapter, {"AA:00:00:00:00:02", std::nullopt, false, false, {}});
  auto adapter = facility->default_adapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(value_of(adapter->powered()), true);

  auto devices = value_of(adapter->devices());
  ASSERT_EQ(devices.size(), 2u);
  // The list has no promised order, so the two devices are told apart by id.
  auto& nameless = devices[0]->id() == k.device ? devices[1] : devices[0];
  auto& kb = devices[0]->id() == k.device ? devices[0] : devices[1];
  EXPECT_EQ(value_of(kb->name()), "Dorvalink K60");
  EXPECT_EQ(kb->address(), "C0:FF:EE:00:00:01");
  EXPECT_TRUE(kb->is_connected());
  EXPECT_TRUE(kb->is_paired());
  EXPECT_EQ(kb->known_services(), std::vector<std::string>{kService});
  EXPECT_FALSE(nameless->name().has_value());
  EXPECT_FALSE(nameless->is_connected());

  Inbox<bool> radio;
  auto watch = value_of(adapter->watch_powered([&](bool on) { radio.push(on); }, [] {}));
  fake.set_powered(k.adapter, false);
  fake.set_powered(k.adapter, true);
  EXPECT_EQ(radio.wait(2), (std::vector<bool>{false, true}));
  // Dropping the handle ends the watch. The next change can still be read from the adapter, but
  // must not reach the callback.
  watch.reset();
  fake.set_powered(k.adapter, false);
  EXPECT_EQ(value_of(adapter->powered()), false);
  EXPECT_EQ(radio.now().size(), 2u);  // nothing after the end of the watch
}

TEST_F(BluezTest, ConnectsADisconnectedDeviceAndWaitsForItsServices) {
  const auto k = keyboard({"write", "notify"}, false);
  auto device = value_of(facility->open_device(k.device));
  EXPECT_FALSE(device->is_connected());
  EXPECT_TRUE(done(device->connect()));
  EXPECT_TRUE(device->is_connected());
  // Connected already: nothing is asked.
  EXPECT_TRUE(done(device->connect()));
  const auto calls = fake.calls();
  // Two connect() calls, but one request to BlueZ: the second sees that the device is connected
  // already.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect " + k.device), 1);
}

TEST_F(BluezTest, ACallThatIsNeverAnsweredFailsAtTheLimit) {
  const auto k = keyboard({"write", "notify"}, false);
  // The last flag makes the fake keep the call without answering, so the facility's own limit has
  // to end it.
  fake.behave("Connect", Behaviour{0ms, "", true});
  auto device = value_of(facility->open_device(k.device));
  const auto start = std::chrono::steady_clock::now();
  const auto e = device->connect();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "timed out");
  // Much looser than the 700 ms limit, so a slow machine does not fail the test, yet short enough
  // to show that the limit was applied.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(BluezTest, WritesWithResponseAndReports) {
  const auto k = keyboard();
  Inbox<fake_bluez::Bytes> writes;
  fake.on_write([&](const std::string&, const fake_bluez::Bytes& v) { writes.push(v); });
  auto c = characteristic_of(k);
  // Three bytes below the 185 the fake reports: a Bluetooth LE write spends one byte on the opcode
  // and two on the handle.
  EXPECT_EQ(c->max_write(), 182u);
  EXPECT_TRUE(c->properties().notify);
  EXPECT_FALSE(c->properties().indicate);
  const Bytes frame{0xab, 0x01, 0xad};
  EXPECT_TRUE(done(c->write(frame)));
  EXPECT_EQ(writes.wait(1), std::vector<fake_bluez::Bytes>{frame});

  fake.behave("WriteValue", Behaviour{0ms, "org.bluez.Error.Failed", false});
  const auto e = c->write(frame);
  ASSERT_FALSE(e.has_value());
  // The message names the step that failed, while the D-Bus error name from BlueZ is kept in the
  // source.
  EXPECT_EQ(e.error().message, "writing characteristic");
  EXPECT_NE(e.error().source.find("org.bluez.Error.Failed"), std::string::npos);

  fake.set_value(k.characteristic, {0x4b, 0x3a, 0x31});
  // Takes the failure set above away again, so it does not carry over to later writes.
  fake.behave("WriteValue", {});
  EXPECT_EQ(value_of(c->read()), (Bytes{0x4b, 0x3a, 0x31}));
}

TEST_F(BluezTest, NotificationsArriveInOrderAndStopWithTheSubscription) {
  const auto k = keyboard();
  auto c = characteristic_of(k);
  Inbox<Bytes> values;
  auto sub = value_of(c->subscribe([&](Bytes v) { values.push(std::move(v)); }, [] {}));
  // subscribe() returns after notifications are on, so the values sent next cannot be lost.
  EXPECT_TRUE(fake.notifying(k.characteristic));
  // Each value holds its number and the one after, so a lost, swapped or damaged value shows up in
  // the comparison below.
  for (std::uint8_t i = 0; i < 50; ++i) fake.notify(k.characteristic, {i, static_cast<std::uint8_t>(i + 1)});
  const auto got = values.wait(50);
  ASSERT_EQ(got.size(), 50u);
  for (std::uint8_t i = 0; i < 50; ++i) EXPECT_EQ(got[i], (Bytes{i, static_cast<std::uint8_t>(i + 1)}));

  // The callback must be silent from here on, even though the fake may still be sending until
  // StopNotify reaches it.
  sub.reset();
  fake.notify(k.characteristic, {0xff});
  // StopNotify goes out without a wait for its answer.
  for (int i = 0; i < 200 && fake.notifying(k.characteristic); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(fake.notifying(k.characteristic));
  EXPECT_EQ(values.now().size(), 50u);
}

// Refused at two levels: the first characteristic lacks the notify flag, and the second has it but
// BlueZ rejects StartNotify.
TEST_F(BluezTest, RefusesASubscriptionThatCannotBeMade) {
  const auto k = keyboard({"read", "write"});
  auto plain = characteristic_of(k);
  auto none = plain->subscribe([](Bytes) {}, [] {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "characteristic does not support indications or notifications");

  const auto k2 = keyboard();
  fake.behave("StartNotify", Behaviour{0ms, "org.bluez.Error.NotPermitted", false});
  auto failing = characteristic_of(k2)->subscribe([](Bytes) {}, [] {});
  ASSERT_FALSE(failing.has_value());
  EXPECT_EQ(failing.error().message, "enabling notifications");
}

TEST_F(BluezTest, WatchesTheConnectionUntilTheDeviceGoes) {
  const auto k = keyboard();
  auto device = value_of(facility->open_device(k.device));
  Inbox<bool> changes;
  Inbox<int> ends;
  // The two callbacks answer different questions: the first follows the connection state, the
  // second says that the watch is over, here because the device was removed.
  auto watch = value_of(device->watch_connection([&](bool c) { changes.push(c); }, [&] { ends.push(1); }));
  fake.set_connected(k.device, false);
  EXPECT_EQ(changes.wait(1), std::vector<bool>{false});
  fake.remove(k.device);
  EXPECT_EQ(ends.wait(1).size(), 1u);
}

TEST_F(BluezTest, DiscoversAdvertisingDevicesAndStopsTheScan) {
  const auto k = keyboard();
  auto adapter = facility->default_adapter();
  ASSERT_NE(adapter, nullptr);
  Inbox<std::string> found;
  // The scan is limited to the studio service. The keyboard offers it but was known before the
  // scan, and "Other" offers a different one, so the single id expected is that of "Second".
  auto scan = value_of(adapter->discover(
      kService, [&](DevicePtr d) { found.push(d->id()); }, [] {}));
  fake.add_device(k.adapter, {"AA:00:00:00:00:09", "Other", false, false, {"0000180f-0000-1000-8000-00805f9b34fb"}});
  const auto seen = fake.add_device(k.adapter, {"AA:00:00:00:00:0A", "Second", false, false, {kService}});
  EXPECT_EQ(found.wait(1), std::vector<std::string>{seen});
  scan.reset();
  // Stopping does not wait for an answer either, so the fake's call list is polled for up to two
  // seconds.
  for (int i = 0; i < 200; ++i) {
    auto calls = fake.calls();
    if (std::find(calls.begin(), calls.end(), "StopDiscovery " + k.adapter) != calls.end()) return;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the scan was not stopped";
}

TEST_F(BluezTest, LeavesNoThreadBehindAfterManyUses) {
  const auto k = keyboard();
  { auto warm = characteristic_of(k); }
  // Counted after one complete use, so that threads which start on first use and stay are part of
  // the baseline.
  const auto threads = thread_count();
  for (int i = 0; i < 20; ++i) {
    auto c = characteristic_of(k);
    auto sub = value_of(c->subscribe([](Bytes) {}, [] {}));
    EXPECT_TRUE(done(c->write(Bytes{1})));
  }
  EXPECT_EQ(thread_count(), threads);
}

// The facility's loop thread lets go of each batch of jobs late, after the callers have dropped
// everything of theirs: the facility still ends on a caller's thread, with its loop joined.
TEST_F(BluezTest, EndsOnTheCallersThreadWhenTheLoopLetsGoLast) {
  const auto k = keyboard();
  const auto threads = thread_count();
  // Undoes the delay in its destructor, because a failed ASSERT returns early and the setting
  // would otherwise slow the tests that follow.
  struct Pause {
    Pause() { dbus::Loop::pause_after_jobs_for_tests(5ms); }
    ~Pause() { dbus::Loop::pause_after_jobs_for_tests(0ms); }
  } pause;
  for (int round = 0; round < 8; ++round) {
    auto last = system_facility(700ms);
    auto adapter = last->default_adapter();
    ASSERT_NE(adapter, nullptr);
    // Holds the device pointer past the three resets below, so the test's last reference goes when
    // the round ends, on this thread.
    Inbox<DevicePtr> found;
    auto scan = value_of(adapter->discover(
        kService, [&](DevicePtr d) { found.push(std::move(d)); }, [] {}));
    // A new address each round, from ...:00 to ...:07, so the scan has a device it has not seen
    // before.
    const auto seen =
        fake.add_device(k.adapter, {"AA:00:00:00:01:0" + std::to_string(round), "Seen", false, false, {kService}});
    ASSERT_EQ(found.wait(1).size(), 1u);
    EXPECT_EQ(found.now().front()->id(), seen);
    scan.reset();
    adapter.reset();
    last.reset();
  }
  // Eight facilities have come and gone. A loop thread that was not joined would still be counted
  // here.
  EXPECT_EQ(thread_count(), threads);
}

// Short forms, with or without 0x, are filled into the Bluetooth base UUID, and long forms are
// lowered. Text that is no UUID comes back unchanged and is not an error.
TEST(BleUuid, NormalizesShortAndUpperCaseForms) {
  EXPECT_EQ(normalize_uuid("180A"), "0000180a-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(normalize_uuid("0x2A26"), "00002a26-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(normalize_uuid("A7F10000-0196-6107-C967-C5CFB1C2482A"), "a7f10000-0196-6107-c967-c5cfb1c2482a");
  EXPECT_EQ(normalize_uuid("not a uuid"), "not a uuid");
}

}  // namespace
}  // namespace dv::platform::ble
