// The serial link over pseudo-terminals: the test plays the keyboard on the master side.
#include "transport/serial/serial_link.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "core/files.hpp"
#include "link_harness.hpp"
#include "support/pty.hpp"
#include "support/temp_dir.hpp"
#include "transport/commands.hpp"

using namespace dv;
using namespace dv::transport;
using namespace dv::transport::serial;
using namespace std::chrono_literals;

namespace {

shell::Bytes frame(std::uint64_t id, const std::string& payload) {
  shell::Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::size_t entries_of(const char* folder) {
  const std::filesystem::directory_iterator it(folder);
  return static_cast<std::size_t>(std::distance(begin(it), end(it)));
}

struct SerialLink : ::testing::Test {
  test::TempDir home;
  Runtime rt{4, 2};
  test::RecordingApp app;
  ActiveConnection connection;
  DeviceLink link{system_facilities()};
  std::vector<milliseconds> pauses;

  SerialLink() {
    ::setenv("APPDATA", home.path.c_str(), 1);
    link.facilities.arguments = [] { return std::vector<std::string>{"dorvalink-studio"}; };
    link.facilities.pause = [this](milliseconds d) -> Task<void> {
      pauses.push_back(d);
      co_return;
    };
  }
  ~SerialLink() override {
    release_active_connection(app, connection);  // lets the link tasks end before the runtime goes
    ::unsetenv("APPDATA");
  }

  test::Outcome connect(const std::string& port) {
    return test::run_body(rt, [](SerialLink* self, std::string p) -> Task<Json> {
      co_return Json(co_await serial::connect(self->app, self->rt, self->connection, self->link, std::move(p)));
    }(this, port));
  }
  std::uint64_t connect_ok(const std::string& port) {
    link.offered_ports.insert(port);
    const auto r = connect(port);
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::uint64_t>() : 0;
  }
  bool send(std::uint64_t id, const std::string& payload) { return test::send_data(connection, frame(id, payload)).ok; }
  std::string connection_log() const {
    const auto f = home.path / "DorvalinkStudio" / "connection.log";
    return std::filesystem::exists(f) ? read_file(f) : "";
  }
  std::size_t disconnects() const { return app.events("connection_disconnected").size(); }
};

}  // namespace

TEST_F(SerialLink, RelaysBytesBothWaysUnchanged) {
  test::Pty kb;
  const auto id = connect_ok(kb.slave_path());
  kb.close_slave();

  // More than the reader takes at once after a full read, so that it also waits again midway.
  std::string big(20000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  kb.write(big);
  ASSERT_TRUE(app.wait_for([&] { return app.data_of(id).size() >= big.size(); }));
  EXPECT_EQ(app.data_of(id), bytes(big));
  for (const auto& e : app.events("connection_data")) EXPECT_LE(e.payload["data"].size(), 1024u);

  ASSERT_TRUE(send(id, "\xab\x01\x02\xad"));
  ASSERT_TRUE(send(id, ""));
  ASSERT_TRUE(send(id, "tail"));
  EXPECT_EQ(kb.read(8), bytes("\xab\x01\x02\xad"
                              "tail"));
  EXPECT_EQ(disconnects(), 0u);
}

TEST_F(SerialLink, BlocksAKeyboardIsSlowToTakeArriveWholeAndInOrder) {
  test::Pty kb;
  const auto id = connect_ok(kb.slave_path());
  kb.close_slave();
  // Twice, so that the writer also waits for room again after it has gone idle once: queue blocks
  // while the keyboard reads nothing, until the queue is full: the port then took a part of some
  // block, the writer task holds the rest, and the last block waits for room.
  for (int burst = 0; burst < 2; ++burst) {
    std::string expected;
    std::future<test::Outcome> waiting;
    for (int i = 0; i < 4096; ++i) {
      std::string block(1024, '\0');
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>(i * 31 + j + burst);
      auto reply = test::start_send_data(connection, frame(id, block));
      expected += block;
      if (reply.wait_for(0s) != std::future_status::ready) {
        waiting = std::move(reply);
        break;
      }
      ASSERT_TRUE(reply.get().ok);
    }
    ASSERT_TRUE(waiting.valid()) << "the queue never filled, burst " << burst;
    EXPECT_EQ(kb.read(expected.size()), bytes(expected)) << burst;
    const auto admitted = waiting.get();
    EXPECT_TRUE(admitted.ok);
    EXPECT_TRUE(admitted.value.is_null());
    // An idle link still writes what it is given at once.
    ASSERT_TRUE(send(id, "idle"));
    EXPECT_EQ(kb.read(4), bytes("idle")) << burst;
  }
  EXPECT_EQ(disconnects(), 0u);
}

// The page goes on sending while the keyboard takes a little at a time, in pieces that divide
// neither the blocks nor what the port holds: the port keeps taking a part of the blocks the writer
// has in hand at once, ending inside one of them.
TEST_F(SerialLink, BlocksSentWhileTheKeyboardTakesALittleAtATimeArriveWholeAndInOrder) {
  test::Pty kb;
  const auto id = connect_ok(kb.slave_path());
  kb.close_slave();
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string block(1000, '\0');
    for (std::size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>(i * 7 + j * 13);
    expected += block;
  }
  std::thread page([&] {
    for (std::size_t at = 0; at < expected.size(); at += 1000)
      if (!send(id, expected.substr(at, 1000))) return;  // each reply awaited, as the page does
  });
  std::vector<std::uint8_t> arrived;
  while (arrived.size() < expected.size()) {
    const auto piece = kb.read(std::min<std::size_t>(700, expected.size() - arrived.size()));
    if (piece.empty()) break;
    arrived.insert(arrived.end(), piece.begin(), piece.end());
  }
  if (arrived.size() < expected.size()) kb.close_master();  // a stuck link ends, and so its page's wait
  page.join();
  EXPECT_EQ(arrived, bytes(expected));
  EXPECT_EQ(disconnects(), 0u);
}

TEST_F(SerialLink, UnpluggedKeyboardEndsTheLinkOnceWithOneLogLine) {
  test::Pty kb;
  const auto id = connect_ok(kb.slave_path());
  device_list_cache().store(device_list_cache().generation(), {{}, {}});
  kb.close_slave();
  kb.close_master();
  ASSERT_TRUE(app.wait_for([&] { return disconnects() == 1; }));
  EXPECT_EQ(app.events("connection_disconnected")[0].payload, (Json{{"connectionId", id}}));
  EXPECT_FALSE(owns_slot(connection, id));
  EXPECT_FALSE(device_list_cache().get());
  EXPECT_FALSE(send(id, "x"));

  EXPECT_TRUE(test::run_body(rt, transport_close(app, connection, id)).ok);  // stale by now
  const auto log = connection_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_NE(log.find("] serial: 读循环结束（拔线或设备复位）\n"), std::string::npos) << log;
  EXPECT_EQ(disconnects(), 1u);
}

// Half the links end by the page closing them, half by the keyboard going away; each end is
// announced once, and nothing of a link outlives it.
TEST_F(SerialLink, AThousandLinksLeaveNoDescriptorsOrThreadsBehind) {
  const auto cycle = [&](int i) {
    test::Pty kb;
    const auto id = connect_ok(kb.slave_path());
    kb.close_slave();
    const std::size_t ended = disconnects() + 1;
    if (i % 2 == 0) {
      ASSERT_TRUE(test::run_body(rt, transport_close(app, connection, id)).ok);
    } else {
      kb.close_master();
    }
    ASSERT_TRUE(app.wait_for([&] { return disconnects() >= ended; }, 30s)) << "cycle " << i;
    ASSERT_EQ(disconnects(), ended) << "cycle " << i;
  };
  cycle(0);  // the runtime's reactor and the log file are opened once, on first use
  cycle(1);
  const std::size_t fds = entries_of("/proc/self/fd"), threads = entries_of("/proc/self/task");
  for (int i = 2; i < 1000; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(disconnects(), 1000u);
  // A link's port closes when its reader and writer have both ended, just after the event; a thread
  // that finished its work may still be on its way out.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((entries_of("/proc/self/fd") > fds || entries_of("/proc/self/task") > threads) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(entries_of("/proc/self/fd"), fds);
  EXPECT_LE(entries_of("/proc/self/task"), threads);
}

TEST_F(SerialLink, TheActivePortCannotBeOpenedTwice) {
  test::Pty kb;
  connect_ok(kb.slave_path());
  auto second = platform::open_serial_port(kb.slave_path(), 9600);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, SerialErrorKind::busy);
}

TEST_F(SerialLink, ANewConnectReplacesTheLinkSilentlyAfterItsQueueIsWritten) {
  test::Pty a, b;
  const auto first = connect_ok(a.slave_path());
  ASSERT_TRUE(send(first, "queued"));
  const auto second = connect_ok(b.slave_path());
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(a.read(6), bytes("queued"));
  EXPECT_FALSE(send(first, "late"));
  ASSERT_TRUE(send(second, "new"));
  EXPECT_EQ(b.read(3), bytes("new"));

  // Reconnecting to the same port waits out the old link's hold on it, with real pauses.
  link.facilities.pause = system_facilities().pause;
  const auto third = connect_ok(b.slave_path());
  EXPECT_EQ(third, second + 1);
  ASSERT_TRUE(send(third, "again"));
  EXPECT_EQ(b.read(5), bytes("again"));
  EXPECT_EQ(disconnects(), 0u);
  EXPECT_EQ(connection_log(), "");
}

TEST_F(SerialLink, PortsNoListOfferedAreRefusedAndTheLinkStays) {
  test::Pty kb, other;
  const auto id = connect_ok(kb.slave_path());
  for (const std::string& name : {other.slave_path(), std::string("/etc/passwd"), std::string("")}) {
    const auto r = connect(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value, "端口不存在：设备可能未连接或仍在重启，请稍候重试");
  }
  EXPECT_TRUE(owns_slot(connection, id));
  ASSERT_TRUE(send(id, "ok"));
  EXPECT_EQ(kb.read(2), bytes("ok"));

  // The command line's port is accepted without any list.
  link.facilities.arguments = [&] { return std::vector<std::string>{"x", "--serial-port=" + other.slave_path()}; };
  EXPECT_TRUE(connect(other.slave_path()).ok);
}

TEST_F(SerialLink, RetryPolicy) {
  struct Case {
    const char* name;
    std::vector<SerialError> failures;  // one per attempt, before a success (or for every attempt)
    std::size_t attempts;
    std::string reply;  // empty: the connect succeeds
  };
  const SerialError no_device{SerialErrorKind::no_device, "gone"};
  const SerialError busy{SerialErrorKind::busy, "Device or resource busy"};
  const SerialError denied{SerialErrorKind::permission_denied, "Permission denied"};
  const SerialError timed_out{SerialErrorKind::timed_out, "Connection timed out"};
  const SerialError not_found{SerialErrorKind::not_found, "No such file or directory"};
  const Case cases[] = {
      {"no device every time", std::vector<SerialError>(12, no_device), 10,
       "端口不可用：设备可能未连接、正在重启，或被其他程序占用"},
      {"invalid input at once", {{SerialErrorKind::invalid_input, "bad"}}, 1, "串口参数无效，无法连接设备"},
      {"busy on the 10th",
       [&] {
         auto v = std::vector<SerialError>(9, no_device);
         v.push_back(busy);
         return v;
       }(),
       10, "{port} 已被其他程序占用：请关闭占用它的程序后重试"},
      {"no access every time", std::vector<SerialError>(12, denied), 10,
       "无权打开 {port}：当前账户没有读写该串口的权限，请点「修复串口权限」后重试"},
      {"timed out every time", std::vector<SerialError>(12, timed_out), 10, "串口打开失败：Connection timed out"},
      {"would block is retried", {{SerialErrorKind::would_block, "x"}, not_found}, 3, ""},
      {"unclassified at once", {{SerialErrorKind::other, "Input/output error"}}, 1, "串口打开失败：Input/output error"},
  };
  test::Pty kb;
  link.offered_ports.insert(kb.slave_path());
  for (const auto& c : cases) {
    pauses.clear();
    std::size_t attempts = 0;
    link.facilities.open_link = [&](const std::string& name) -> Expected<platform::SerialPort, SerialError> {
      if (attempts++ < c.failures.size()) return unexpected(c.failures[attempts - 1]);
      return platform::open_serial_port(name, 9600);
    };
    const auto r = connect(kb.slave_path());
    EXPECT_EQ(attempts, c.attempts) << c.name;
    EXPECT_EQ(pauses, std::vector<milliseconds>(c.attempts - 1, 250ms)) << c.name;
    if (c.reply.empty()) {
      EXPECT_TRUE(r.ok) << c.name;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      auto reply = c.reply;
      if (const auto at = reply.find("{port}"); at != std::string::npos) reply.replace(at, 6, kb.slave_path());
      EXPECT_EQ(r.value, reply) << c.name;
    }
    release_active_connection(app, connection);
  }
}

TEST_F(SerialLink, AFailedConnectLeavesNoLinkAndAnnouncesNothing) {
  test::Pty kb;
  const auto id = connect_ok(kb.slave_path());
  EXPECT_EQ(last_serial_port(link), kb.slave_path());
  link.facilities.open_link = [](const std::string&) -> Expected<platform::SerialPort, SerialError> {
    return unexpected(SerialError{SerialErrorKind::invalid_input, "bad"});
  };
  link.offered_ports.insert("/dev/ttyACM7");
  EXPECT_FALSE(connect("/dev/ttyACM7").ok);
  EXPECT_FALSE(send(id, "x"));
  EXPECT_FALSE(send(0, "x"));
  EXPECT_EQ(disconnects(), 0u);
  EXPECT_EQ(last_serial_port(link), kb.slave_path());
}

TEST_F(SerialLink, LastPortIsNullUntilAConnectSucceeds) {
  EXPECT_EQ(last_serial_port(link), std::nullopt);
  test::Pty kb;
  connect_ok(kb.slave_path());
  release_active_connection(app, connection);
  EXPECT_EQ(last_serial_port(link), kb.slave_path());
}
