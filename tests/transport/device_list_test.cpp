/*
 * Checks how serial ports become the list of devices a user picks from: keyboard ports are told
 * apart by interface number or by their answer, busy ones are explained, and other ports follow. A
 * fake system supplies the ports and records what was opened, checked, asked and slept. The first
 * fixture runs a scan directly and compares the entries with the summary line it logs. The second
 * goes through list_devices, which adds a cache, lets concurrent requests share a scan and marks
 * the active connection. The cache is shared by the whole process, so the fixture empties it
 * before each test.
 */
#include "transport/serial/device_list.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "core/files.hpp"
#include "link_harness.hpp"
#include "scan_fakes.hpp"
#include "support/temp_dir.hpp"

using namespace dv;
using namespace dv::transport;
using namespace dv::transport::serial;
using namespace std::chrono_literals;

namespace {

const std::string kRecheckOpens = "端口状态已变化，请刷新列表后重试";

// The expected entry for the configuration port. When connected it keeps the kind "studio" but
// gains a reason text and a cause, as a busy port would.
DeviceEntry studio(const std::string& id, bool connected = false) {
  return {"Studio 改键口", id,
          "studio",        connected ? std::optional<std::string>("当前已连接") : std::nullopt,
          connected,       connected ? BusyCause::connected : BusyCause::none};
}

struct Scan : ::testing::Test {
  test::TempDir home;
  test::FakeSystem sys;
  std::unique_ptr<DeviceLink> link;

  Scan() {
    device_list_cache().clear();
    sys.data_folder = home.path / "DorvalinkStudio";
  }
  // Builds a new DeviceLink from the current state of sys, so nothing one link remembers reaches
  // the next scan in the same test.
  std::vector<DeviceEntry> scan(std::optional<std::string> active = {}) {
    link = std::make_unique<DeviceLink>(sys.facilities());
    return scan_serial_ports(*link, active);
  }
  std::string scan_log() const {
    const auto f = home.path / "DorvalinkStudio" / "serial-scan.log";
    return std::filesystem::exists(f) ? read_file(f) : "";
  }
  // Takes the text after the time of the last line. The final newline is dropped first, or rfind
  // would stop at it: "[5] a\n[6] b\n" loses its end, the last line becomes "[6] b" and the result
  // "b". A log with a single line has no newline left and is read from 0.
  std::string last_log_message() const {
    auto log = scan_log();
    if (log.empty()) return "";
    log.pop_back();
    const auto line = log.substr(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
    return line.substr(line.find("] ") + 2);
  }
};

}  // namespace

TEST_F(Scan, NothingAtAll) {
  EXPECT_TRUE(scan().empty());
  // A scan that finds nothing still leaves its line in the log.
  EXPECT_EQ(last_log_message(), "ports=0 bt=0 known_kb=0 mi=0 busy_kb=0 final=[]");
  EXPECT_EQ(scan_log().front(), '[');
}

TEST_F(Scan, BothInterfacesHintedListsOnlyTheConfigurationPortWithoutOpeningAnything) {
  // Interface 0 belongs to the monitor and 3 to the configuration. The known numbers settle it, so
  // both ports count in known_kb and mi but only the second is listed.
  sys.keyboard_port("/dev/ttyACM0", 0);
  sys.keyboard_port("/dev/ttyACM1", 3);
  EXPECT_EQ(scan(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_TRUE(sys.usable_checks.empty());
  EXPECT_EQ(last_log_message(), "ports=2 bt=0 known_kb=2 mi=2 busy_kb=0 final=[/dev/ttyACM1:studio]");

  EXPECT_EQ(scan("/dev/ttyACM1"), std::vector<DeviceEntry>{studio("/dev/ttyACM1", true)});
}

TEST_F(Scan, UnhintedPortsAreToldApartByTheirAnswer) {
  sys.keyboard_port("/dev/ttyACM0", std::nullopt);
  sys.keyboard_port("/dev/ttyACM1", std::nullopt);
  // Answering marks a port as the monitor's; the silent one is left as the configuration port.
  sys.answers["/dev/ttyACM0"] = {"PONG\n"};
  EXPECT_EQ(scan(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});

  // The monitor holds its port: the one that cannot be opened is taken for the monitor's.
  sys.open_errors["/dev/ttyACM0"] = {SerialErrorKind::permission_denied, "Device or resource busy"};
  EXPECT_EQ(scan(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  // Counted over both scans: one port could be opened each time, so nobody had to ask whether the
  // monitor runs.
  EXPECT_EQ(sys.monitor_queries, 0);
}

TEST_F(Scan, BothPortsHeldShowAsBusyWithTheirReason) {
  sys.keyboard_port("/dev/ttyACM0", std::nullopt);
  sys.keyboard_port("/dev/ttyACM1", std::nullopt, "Orbek R.1 Pro");
  // Neither port opens, so neither can be told to be the configuration port, and both are listed
  // under their product name. The error kind picks the text: busy names the port and blames
  // another program, no_device gives the general one.
  sys.open_errors["/dev/ttyACM0"] = {SerialErrorKind::busy, "Device or resource busy"};
  sys.open_errors["/dev/ttyACM1"] = {SerialErrorKind::no_device, "No such device"};
  const std::string held = "/dev/ttyACM0 已被其他程序占用：请关闭占用它的程序后重试";
  const std::string gone = "端口不可用：设备可能未连接、正在重启，或被其他程序占用";
  EXPECT_EQ(scan(), (std::vector<DeviceEntry>{
                        {"Orbek R.1 · " + held, "/dev/ttyACM0", "busy", held, false, BusyCause::held},
                        {"Orbek R.1 Pro · " + gone, "/dev/ttyACM1", "busy", gone, false, BusyCause::other}}));
  // Asked once for each of the two busy ports.
  EXPECT_EQ(sys.monitor_queries, 2);
  EXPECT_EQ(last_log_message(), "ports=2 bt=0 known_kb=2 mi=0 busy_kb=2 final=[/dev/ttyACM0:busy,/dev/ttyACM1:busy]");

  // The same open error now gets another explanation: with the monitor running, the held port is
  // put down to it.
  sys.monitor_running = true;
  const auto entries = scan();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            (DeviceEntry{"Orbek R.1 · 被监控占用", "/dev/ttyACM0", "busy", "被监控占用", false, BusyCause::monitor}));
  EXPECT_EQ(to_json(entries[0]).dump(),
            R"({"label":"Orbek R.1 · 被监控占用","id":"/dev/ttyACM0","kind":"busy","busyReason":"被监控占用",)"
            R"("connected":false,"busyCause":"monitor"})");
}

TEST_F(Scan, AHintedConfigurationPortThisUserMayNotOpenIsBusyWithTheReasonUnopened) {
  sys.keyboard_port("/dev/ttyACM0", 0);
  sys.keyboard_port("/dev/ttyACM1", 3);
  // This answers the permission check, which needs no open; that is how the port turns out busy
  // while the list of opened ports stays empty.
  sys.access_errors["/dev/ttyACM1"] = {SerialErrorKind::permission_denied, "Permission denied"};
  sys.monitor_running = true;  // it holds the status port, never this one
  const std::string denied = "无权打开 /dev/ttyACM1：当前账户没有读写该串口的权限，请点「修复串口权限」后重试";
  EXPECT_EQ(scan(), (std::vector<DeviceEntry>{
                        {"Studio 改键口 · " + denied, "/dev/ttyACM1", "busy", denied, false, BusyCause::no_access}}));
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_EQ(last_log_message(), "ports=2 bt=0 known_kb=2 mi=2 busy_kb=1 final=[/dev/ttyACM1:busy]");
}

TEST_F(Scan, TheActivePortIsNeverProbedOrRechecked) {
  sys.keyboard_port("/dev/ttyACM0", std::nullopt);
  // Opening the port in use could disturb the live link, so the connection itself is taken as
  // proof of the kind. Having no interface number, it keeps its product name as label.
  EXPECT_EQ(scan("/dev/ttyACM0"), (std::vector<DeviceEntry>{{"Orbek R.1 · 当前已连接", "/dev/ttyACM0", "studio",
                                                             "当前已连接", true, BusyCause::connected}}));
  EXPECT_TRUE(sys.opened.empty());
  EXPECT_TRUE(sys.writes.empty());
  EXPECT_EQ(sys.monitor_queries, 0);
}

TEST_F(Scan, AnActivePortNoSourceKnowsIsAddedAsConnected) {
  sys.keyboard_port("/dev/ttyACM0", 0);
  // The added entry is connected but has no reason text, unlike the one studio(id, true) builds.
  EXPECT_EQ(scan("/dev/ttyACM9"),
            (std::vector<DeviceEntry>{{"Studio 改键口", "/dev/ttyACM9", "studio", std::nullopt, true}}));
  // Connected to the monitor's interface (named on the command line): removed as the monitor's,
  // then added back as the connected port.
  EXPECT_EQ(scan("/dev/ttyACM0"),
            (std::vector<DeviceEntry>{{"Studio 改键口", "/dev/ttyACM0", "studio", std::nullopt, true}}));
}

TEST_F(Scan, OtherPortsOrderAndFilter) {
  // The Bluetooth port is counted as bt=1 and left out of the list.
  sys.plain_port("/dev/rfcomm0", true);
  sys.plain_port("/dev/ttyS0");
  sys.usb_port("/dev/ttyUSB0", 0x0403, "FT232R USB UART");
  sys.usb_port("/dev/ttyUSB1", 0x10c4, std::nullopt);
  sys.usb_port("/dev/ttyUSB2", 0x10c4, "Held elsewhere");
  sys.keyboard_port("/dev/ttyACM0", std::nullopt);
  sys.keyboard_port("/dev/ttyACM1", 3);
  // This port fails to open and counts as busy_kb=1, yet it gets no entry beside the configuration
  // port already known by its number.
  sys.open_errors["/dev/ttyACM0"] = {SerialErrorKind::not_found, "gone"};
  sys.unusable = {"/dev/ttyUSB2"};
  // The port from the command line gets an entry of its own even when the list already has it, so
  // /dev/ttyUSB0 appears twice.
  sys.args = {"dorvalink-studio", "--serial-port", "/dev/ttyUSB0"};
  const auto entries = scan();
  EXPECT_EQ(entries, (std::vector<DeviceEntry>{
                         studio("/dev/ttyACM1"),
                         {"/dev/ttyS0", "/dev/ttyS0", "other", std::nullopt, false},
                         {"FT232R USB UART", "/dev/ttyUSB0", "other", std::nullopt, false},
                         {"Unnamed device", "/dev/ttyUSB1", "other", std::nullopt, false},
                         {"CLI Port: /dev/ttyUSB0", "/dev/ttyUSB0", "other", std::nullopt, false},
                     }));
  // An unusable port is tried three times before it is dropped; usable ones are checked once.
  EXPECT_EQ(sys.usable_checks, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2",
                                                         "/dev/ttyUSB2", "/dev/ttyUSB2"}));
  EXPECT_EQ(sys.opened, std::vector<std::string>{"/dev/ttyACM0"}) << "only the unhinted keyboard port is opened";
  EXPECT_EQ(last_log_message(),
            "ports=7 bt=1 known_kb=2 mi=1 busy_kb=1 final=[/dev/ttyACM1:studio,/dev/ttyS0:other,/dev/ttyUSB0:other,"
            "/dev/ttyUSB1:other,/dev/ttyUSB0:other]");
}

TEST_F(Scan, BusyPortsComeLast) {
  sys.keyboard_port("/dev/ttyACM0", std::nullopt);
  sys.usb_port("/dev/ttyUSB0", 0x0403, "FT232R");
  // Keyboard ports otherwise lead the list, so this shows that being busy outweighs being a
  // keyboard.
  sys.open_errors["/dev/ttyACM0"] = {SerialErrorKind::would_block, "x"};
  const auto entries = scan();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "/dev/ttyUSB0");
  EXPECT_EQ(entries[1].kind, "busy");
}

TEST_F(Scan, CommandLinePortForms) {
  // A flag with nothing after it gives no port, while "--serial-port=" gives an empty one. In the
  // row with both forms the later /dev/b is taken, a longer flag name does not match, and the
  // first element is examined like the others.
  const std::pair<std::vector<std::string>, std::optional<std::string>> table[] = {
      {{"prog", "--serial-port", "/dev/ttyACM9"}, "/dev/ttyACM9"},
      {{"prog", "--serial-port=/dev/ttyACM9"}, "/dev/ttyACM9"},
      {{"prog", "--serial-port"}, std::nullopt},
      {{"prog", "--serial-port="}, ""},
      {{"prog", "--serial-port=/dev/a", "--serial-port", "/dev/b"}, "/dev/b"},
      {{"prog", "--serial-portx"}, std::nullopt},
      {{"--serial-port", "/dev/c"}, "/dev/c"},
  };
  for (const auto& [args, port] : table) EXPECT_EQ(command_line_port(args), port) << args.back();

  sys.args = {"prog", "--serial-port="};
  // The empty port is not treated as absent: it still makes an entry, with an empty id.
  EXPECT_EQ(scan(), (std::vector<DeviceEntry>{{"CLI Port: ", "", "other", std::nullopt, false}}));
}

TEST_F(Scan, APortListThatKeepsFailingGivesAnEmptyList) {
  sys.keyboard_port("/dev/ttyACM1", 3);
  sys.list_failures = 10;
  EXPECT_TRUE(scan().empty());
  // Two pauses separate three tries; none follows the last, since nothing would come after it.
  EXPECT_EQ(sys.sleeps, (std::vector<milliseconds>{300ms, 300ms}));
  EXPECT_EQ(sys.list_calls, 4);  // the interface map's read, then three tries

  sys.list_calls = 0;
  sys.list_failures = 2;  // the map's read and the first try fail
  sys.sleeps.clear();
  // The second try succeeds, and losing the map's read costs no entry.
  EXPECT_EQ(scan().size(), 1u);
}

TEST_F(Scan, NoDataFolderMeansNoScanLog) {
  sys.data_folder.reset();
  // The fixture had set this folder, so its absence shows that the scan did not fall back to an
  // earlier value.
  scan();
  EXPECT_FALSE(std::filesystem::exists(home.path / "DorvalinkStudio"));
}

namespace {

// Adds the runtime and the connection that list_devices needs. A test must set link before calling
// list, which dereferences it. These members are destroyed before those of the base, so link
// outlives the runtime.
struct Listing : Scan {
  Runtime rt{2, 4};
  ActiveConnection connection;

  std::vector<DeviceEntry> list() { return test::run_task(rt, list_devices(rt, connection, *link)); }
};

}  // namespace

TEST_F(Listing, ServedFromTheCacheForUnderTwoSeconds) {
  sys.keyboard_port("/dev/ttyACM1", 3);
  link = std::make_unique<DeviceLink>(sys.facilities());
  EXPECT_EQ(list(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  const int calls = sys.list_calls;

  // At 1.5 s the stored list is still used. The connected mark is not stored with it but worked
  // out on each request, so it appears and disappears below without a new scan.
  sys.clock.advance(1500ms);
  auto ch = make_block_channel(5);
  store_link(connection, std::move(ch.writer), "/dev/ttyACM1");
  EXPECT_EQ(list(), std::vector<DeviceEntry>{studio("/dev/ttyACM1", true)}) << "marks follow the active port";
  take_slot(connection);
  EXPECT_EQ(list(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  EXPECT_EQ(sys.list_calls, calls);

  // Exactly 2 s have now passed, which already counts as too old.
  sys.clock.advance(500ms);
  list();
  EXPECT_GT(sys.list_calls, calls);

  const int after = sys.list_calls;
  // Clearing forces a scan although the stored list is fresh.
  clear_device_list_cache();
  list();
  EXPECT_GT(sys.list_calls, after);
}

TEST_F(Listing, ConcurrentRequestsShareOneScan) {
  sys.keyboard_port("/dev/ttyACM1", 3);
  std::promise<void> release;
  auto released = release.get_future().share();
  auto facilities = sys.facilities();
  // Atomic because the scan raises it on a runtime thread while the test thread watches it.
  std::atomic<int> lists{0};
  std::once_flag once;
  // Both the joining request and a second listing may call this, and setting a promise twice
  // throws, hence call_once.
  const auto let_go = [&] { std::call_once(once, [&] { release.set_value(); }); };
  // The capture copies the original function before the assignment replaces it; reading it from
  // facilities inside the body would make the lambda call itself.
  facilities.list_ports = [&, inner = facilities.list_ports] {
    // A second scan must not wait for a release that only a joining request gives.
    if (++lists > 1) let_go();
    released.wait();
    return inner();
  };
  // The first scan is held until the second request has joined it.
  facilities.joined_scan = let_go;
  link = std::make_unique<DeviceLink>(facilities);
  // The loop after this waits until the first scan is inside list_ports, so the second request is
  // sure to arrive while it is still running.
  auto first = asio::co_spawn(rt.io(), list_devices(rt, connection, *link), asio::use_future);
  while (lists == 0) std::this_thread::yield();
  auto second = asio::co_spawn(rt.io(), list_devices(rt, connection, *link), asio::use_future);
  EXPECT_EQ(first.get(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  EXPECT_EQ(second.get(), std::vector<DeviceEntry>{studio("/dev/ttyACM1")});
  EXPECT_EQ(lists, 2) << "one scan: the interface map's read and the port list";
}

TEST_F(Listing, AScanOvertakenByAConnectDoesNotFillTheCache) {
  sys.keyboard_port("/dev/ttyACM1", 3);
  auto facilities = sys.facilities();
  // Clearing from inside the listing places the connect in the middle of the scan. The caller
  // still gets the result, but storing it would undo the clearing and serve a list older than the
  // connection to later requests.
  facilities.list_ports = [&, inner = facilities.list_ports] {
    clear_device_list_cache();  // a link opened while the scan ran
    return inner();
  };
  link = std::make_unique<DeviceLink>(facilities);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_FALSE(device_list_cache().get());
}
