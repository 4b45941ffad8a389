// The real dorvalink-monitor against a fixture home, a pseudo-terminal keyboard behind a copy of
// the sysfs shape, and a loopback port of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <fstream>
#include <thread>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/local_time.hpp"
#include "e2e/keyboard_sim_process.hpp"
#include "hostile_clients.hpp"
#include "http_client.hpp"
#include "keyboard_peer.hpp"
#include "monitor_contract/manifest.hpp"
#include "support/eventually.hpp"
#include "support/hostile_transcripts.hpp"
#include "support/private_bus.hpp"
#include "temp_home.hpp"

extern char** environ;

namespace dv::monitor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using dv::test::eventually;
using testing::KeyboardPeer;
using testing::TempDir;

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

struct Child {
  pid_t pid = -1;
  Child(const fs::path& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const fs::path& out) {
    std::vector<std::string> argv_text{exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      bool overridden = false;
      for (const auto& o : env) overridden = overridden || kv.substr(0, kv.find('=')) == o.substr(0, o.find('='));
      if (!overridden) env_text.push_back(kv);
    }
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Child() { kill_now(); }
};

struct RealMonitor : ::testing::Test {
  TempDir dir;
  fs::path mon() const { return dir.path / "DorvalinkStudio" / "monitor"; }
  fs::path exe() const { return mon() / "dorvalink-monitor"; }
  fs::path home() const { return dir.path / "home"; }
  fs::path out() const { return dir.path / "out.txt"; }
  std::uint16_t port = free_port();
  // The Bluetooth stack the pusher asks: never the machine's.
  std::string system_bus = "unix:path=" + (dir.path / "no-bus").string();

  void SetUp() override {
    fs::create_directories(mon());
    fs::copy_file(fs::path(DV_BINARY_DIR) / "monitor" / "dorvalink-monitor", exe());
    fs::copy(fs::path(DV_SOURCE_DIR) / "tests/fixtures/monitor/home", home(), fs::copy_options::recursive);
  }
  // A test that ends midway must not leave a family of its own running (it would keep its
  // children alive for good): stop finds every member, named in a manifest or not.
  void TearDown() override { Child(exe(), {"stop"}, env(), dir.path / "teardown-stop.txt").wait(); }
  std::vector<std::string> env() const {
    return {"HOME=" + home().string(),
            "DV_MONITOR_PORT=" + std::to_string(port),
            "DV_MONITOR_DEVICE_ROOT=" + (dir.path / "devices").string(),
            "XDG_CONFIG_HOME=" + (dir.path / "config").string(),
            "PATH=/usr/bin:/bin",
            "BROWSER=" + (dir.path / "url-handler").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus};
  }
  // The handler xdg-open hands an address to on a machine without a desktop session ($BROWSER): it
  // notes every address in opened.txt.
  fs::path register_url_handler() const {
    const fs::path opened = dir.path / "opened.txt";
    const fs::path script = dir.path / "url-handler";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return opened;
  }
  // The keyboard's status interface (USB 1D50:615E, interface 00) as the monitor's sysfs sees it.
  void plug(const KeyboardPeer& kb) {
    const fs::path root = dir.path / "devices";
    const fs::path usb = root / "sys/devices/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0");
    std::ofstream(usb / "idVendor") << "1d50\n";
    std::ofstream(usb / "idProduct") << "615e\n";
    std::ofstream(usb / "1-2:1.0" / "bInterfaceNumber") << "00\n";
    fs::create_directories(root / "sys/class/tty/ttyACM0");
    fs::create_directory_symlink("../../../devices/usb1/1-2/1-2:1.0", root / "sys/class/tty/ttyACM0/device");
    fs::create_directories(root / "dev");
    fs::create_symlink(kb.path(), root / "dev/ttyACM0");
  }
  std::string read(const fs::path& f) { return fs::exists(f) ? read_file(f) : ""; }
  std::string log() { return read(mon() / "monitor.log"); }
};

TEST_F(RealMonitor, RunDrivesTheKeyboardAndServesLive) {
  KeyboardPeer kb(true, 1);
  plug(kb);
  // A process named like the Codex desktop app, so that its pinned threads are shown.
  fs::copy_file("/bin/sleep", dir.path / "ChatGPT");
  Child codex(dir.path / "ChatGPT", {"60"}, {}, out());
  const fs::path opened = register_url_handler();
  Child monitor(exe(), {"run"}, env(), out());
  ASSERT_GT(monitor.pid, 0);

  // The state worker's first daily.json reaches the keyboard and live.json within a few passes.
  Json live;
  std::string line;
  ASSERT_TRUE(eventually([&] {
    try {
      live = Json::parse(read(mon() / "live.json"));
    } catch (const std::exception&) {
      return false;
    }
    if (live["win"] != 4) return false;
    line = kb.wait_for("S:0", 50ms);
    return !line.empty();
  })) << log()
      << read(out());
  EXPECT_EQ(live["harness"], "codex");
  EXPECT_EQ(live["tasks"].size(), 4u);
  EXPECT_EQ(live["layer"], 1);  // reported after PONG
  std::string want = "S:";
  for (int i = 0; i < 4; ++i)
    want += (i ? "," : "") + std::to_string(live["states"][static_cast<size_t>(i)].get<int>());
  want += " T:0 D:" + std::to_string(live["tokens_today"]["codex"].get<long long>()) + " W:4 P:0";
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : kb.lines())
      if (l == want) return true;
    return false;
  })) << want;

  const auto response = testing::get(port, "/live", "Origin: dorvalink://localhost\r\n");
  EXPECT_NE(response.find("Access-Control-Allow-Origin: dorvalink://localhost\r\n"), std::string::npos);
  const Json served = Json::parse(testing::body_of(response));
  EXPECT_EQ(served["states"], live["states"]);
  EXPECT_EQ(served["sources"], live["sources"]);
  EXPECT_EQ(testing::get(port, "/live", "Origin: http://evil.example\r\n").substr(0, 22), "HTTP/1.1 403 Forbidden");

  // A key opens the first pinned Codex task through the desktop's handler of its address.
  kb.send("K:1\n");
  EXPECT_TRUE(eventually([&] { return read(opened).find("codex://threads/") == 0; })) << log();
  EXPECT_NE(log().find("已用 codex:// 打开任务页 #1"), std::string::npos) << log();
  const std::string text = log();
  EXPECT_NE(text.find("Keyboard status port connected: " + (dir.path / "devices/dev/ttyACM0").string()),
            std::string::npos);
  EXPECT_NE(text.find("Local HTTP service ready: http://127.0.0.1:" + std::to_string(port) + "/daily"),
            std::string::npos);
}

TEST_F(RealMonitor, ASecondMonitorExitsAtOnceAndATakenPortFails) {
  Child first(exe(), {"run"}, env(), out());
  ASSERT_TRUE(eventually([&] { return log().find("Local HTTP service ready") != std::string::npos; }));
  Child second(exe(), {"run"}, env(), out());
  EXPECT_EQ(second.wait(), 0);
  first.kill_now();

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor squatter(io, {boost::asio::ip::make_address_v4("127.0.0.1"), port});
  Child third(exe(), {"run"}, env(), out());
  EXPECT_EQ(third.wait(), 1);
  EXPECT_NE(log().find("HTTP 端口 " + std::to_string(port) + " 启动失败："), std::string::npos) << log();
}

TEST_F(RealMonitor, StartAndStopTheFamily) {
  Child start(exe(), {"start"}, env(), out());
  EXPECT_EQ(start.wait(), 0);
  EXPECT_NE(read(out()).find("Monitor started.\n"), std::string::npos) << read(out());
  EXPECT_TRUE(eventually([&] { return testing::body_of(testing::get_or_empty(port, "/live")).size() > 2; })) << log();
  const Json manifest = Json::parse(read(mon() / "monitor-manifest.json"));
  EXPECT_EQ(manifest["supervisor"]["name"], "supervise");
  EXPECT_TRUE(eventually([&] {
    const Json m = Json::parse(read(mon() / "monitor-manifest.json"));
    return m["children"].size() == 2 && m["children"][1]["name"] == "ble-push";
  }));

  Child again(exe(), {"start"}, env(), out());
  EXPECT_EQ(again.wait(), 0);
  EXPECT_NE(read(out()).find("Monitor already running.\n"), std::string::npos);

  Child stop(exe(), {"stop"}, env(), out());
  EXPECT_EQ(stop.wait(), 0);
  EXPECT_NE(read(out()).find("Monitor stopped.\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(mon() / "monitor-manifest.json"));
  EXPECT_TRUE(fs::exists(mon() / "stop.monitor"));
  EXPECT_EQ(testing::get_or_empty(port, "/live"), "");
  EXPECT_NE(log().find("WATCH: stop requested, terminating owned children"), std::string::npos) << log();
}

// A manifest made unreadable while the family runs (random bytes, a JSON value that is no
// manifest, an emptied file) neither blocks the family nor hides it: it is set aside, and the
// members are found by the lock, the name and the port they hold.
TEST_F(RealMonitor, AnUnreadableManifestIsSetAsideAndTheFamilyStillFound) {
  const auto family_pids = [&] {
    std::vector<int> pids;
    const Json m = Json::parse(read(mon() / "monitor-manifest.json"));
    pids.push_back(m["supervisor"]["pid"].get<int>());
    for (const auto& c : m["children"]) pids.push_back(c["pid"].get<int>());
    return pids;
  };
  const auto gone = [](const std::vector<int>& pids) {
    for (const int pid : pids)
      if (::kill(pid, 0) == 0) return false;
    return true;
  };
  const auto start_family = [&] {
    Child start(exe(), {"start"}, env(), out());
    EXPECT_EQ(start.wait(), 0);
    EXPECT_TRUE(eventually(
        [&] {
          try {
            return Json::parse(read(mon() / "monitor-manifest.json"))["children"].size() == 2 &&
                   testing::body_of(testing::get_or_empty(port, "/live")).size() > 2;
          } catch (const std::exception&) {
            return false;
          }
        },
        60s))
        << log();
    return family_pids();
  };
  // Written as the family's own writers write it, one at a time: a rename of the supervisor's
  // would otherwise find the shared temporary file moved.
  const auto spoil_manifest = [&](const std::string& bytes) {
    const MonitorPaths paths{mon()};
    const ManifestLock held(paths);
    write_file_atomic(paths.manifest(), bytes);
  };
  const std::string garbage("\x8f\0\xff GARBAGE \x01", 13);
  for (const std::string& bad : {garbage, std::string("[]"), std::string()}) {
    const auto pids = start_family();
    spoil_manifest(bad);
    Child again(exe(), {"start"}, env(), out());
    EXPECT_EQ(again.wait(), 0);
    EXPECT_NE(read(out()).find("Monitor already running.\n"), std::string::npos) << read(out());

    spoil_manifest(bad);
    fs::remove(out());
    Child stop(exe(), {"stop"}, env(), out());
    EXPECT_EQ(stop.wait(), 0) << read(out());
    EXPECT_EQ(read(out()), "Monitor stopped.\n");
    EXPECT_TRUE(eventually([&] { return gone(pids); })) << log();
    EXPECT_EQ(read(mon() / "monitor-manifest.json.corrupt"), bad);
    EXPECT_EQ(testing::get_or_empty(port, "/live"), "");
  }
}

TEST_F(RealMonitor, ModeOffAndAutostart) {
  write_file_atomic(mon() / "harness_mode.txt", "OFF");
  Child run(exe(), {"run"}, env(), out());
  EXPECT_EQ(run.wait(), 0);
  EXPECT_NE(log().find("监控模式为 off，退出（未选择任何监控模式）"), std::string::npos);
  Child start(exe(), {"start"}, env(), out());
  EXPECT_EQ(start.wait(), 0);
  EXPECT_NE(read(out()).find("Monitor mode is off, launcher exits.\n"), std::string::npos);

  for (int i = 0; i < 2; ++i) {
    Child autostart(exe(), {"enable-autostart"}, env(), out());
    EXPECT_EQ(autostart.wait(), 0);
  }
  const fs::path entry = dir.path / "config/autostart/VelkaroMonitor.desktop";
  EXPECT_NE(read(entry).find("Exec=\"" + exe().string() + "\" supervise\n"), std::string::npos) << read(entry);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator{}), 1);
}

// The Bluetooth status pusher against the simulated keyboard in its Bluetooth mode, no USB port.
TEST_F(RealMonitor, BlePushShowsTheStatusAndFilesTheKeys) {
  dv::test::PrivateBus bus;
  system_bus = bus.address();
  dv::test::KeyboardSim sim({"--ble", "--bus", bus.address()});
  ASSERT_TRUE(sim.wait_for([](const std::string& l) { return l.rfind("ble ", 0) == 0; }));
  write_file_atomic(mon() / "daily.json", Json{{"updated", dv::local_date_time(std::chrono::system_clock::now() + 1h)},
                                               {"states", {0, 1, 2, 0}},
                                               {"win", 4},
                                               {"daily", 4321}}
                                              .dump());
  Child push(exe(), {"ble-push"}, env(), out());
  const auto status = sim.wait_for([](const std::string& l) { return l.rfind("status S:", 0) == 0; });
  ASSERT_TRUE(status) << log();
  EXPECT_EQ(*status, "status S:0,1,2,0 T:0 D:4321 W:4 P:0");
  EXPECT_TRUE(sim.wait_for([](const std::string& l) { return l == "status PING"; }));

  sim.command("key 3");
  EXPECT_TRUE(eventually([&] { return read(mon() / "ble_commands.txt").find("K:3\n") != std::string::npos; }, 30s))
      << log();
  sim.command("layer 5");
  EXPECT_TRUE(eventually([&] { return read(mon() / "ble_commands.txt").find("L:5\n") != std::string::npos; }, 30s))
      << log();
  EXPECT_NE(log().find("PUSH: BLE monitor connected (D0:4B:60:01:AB:AC)"), std::string::npos) << log();
  push.kill_now();
}

// Killed without warning 200 times, during its start-up writes and (every eighth run) just as its
// first pass writes, the monitor never leaves a file of its own half written: every JSON file in
// its folder parses after each kill. One monitor runs at a time (the second would exit at once).
TEST_F(RealMonitor, KilledMidWriteTwoHundredTimesLeavesEveryFileWhole) {
  KeyboardPeer kb(true, 1);
  plug(kb);
  const fs::path live = mon() / "live.json";
  std::vector<std::string> torn;
  for (int i = 0; i < 200 && torn.empty(); ++i) {
    std::error_code ec;
    const auto before = fs::last_write_time(live, ec);
    Child monitor(exe(), {"run"}, env(), out());
    ASSERT_GT(monitor.pid, 0);
    if (i % 8 == 0) {
      ASSERT_TRUE(eventually([&] {
        std::error_code e;
        const auto now = fs::last_write_time(live, e);
        return !e && now != before;
      })) << log();
    }
    // Each kill lands at another point: from at once to a few milliseconds later.
    std::this_thread::sleep_for(std::chrono::microseconds(397 * ((i * 7) % 25)));
    monitor.kill_now();
    for (const auto& entry : fs::directory_iterator(mon()))
      if (entry.path().extension() == ".json" && !Json::accept(read(entry.path())))
        torn.push_back(entry.path().filename().string() + " after kill " + std::to_string(i));
  }
  EXPECT_EQ(torn, std::vector<std::string>{});
}

// A file's identity as its writer leaves it: each replace of a status file is a new inode.
std::pair<ino_t, std::int64_t> written_as(const fs::path& f) {
  struct stat st {};
  if (::stat(f.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Pinned Codex threads whose rollouts are compressed files that decode to GiB (one of each kind)
// leave the state worker its 2 s rhythm from the start: while the 1 s pass writes live.json 20
// times, daily.json is written at least 8 times (at most 2.5 passes a cycle), not stalled behind
// the decoding.
TEST_F(RealMonitor, HostileCompressedRolloutsKeepTheStateCycleRhythm) {
  const fs::path day = home() / ".codex/sessions/2026/12/14";
  const fs::path rollouts[] = {day / "rollout-2026-12-14T10-00-00-019b1c2d-0000-7000-8000-000000000001.jsonl",
                               day / "rollout-2026-12-14T10-01-00-019b1c2d-0000-7000-8000-000000000002.jsonl"};
  for (std::size_t i = 0; i < std::size(rollouts); ++i) {
    std::string first_line;
    std::getline(std::ifstream(rollouts[i]), first_line);
    fs::remove(rollouts[i]);
    dv::test::write_hostile_transcript(dv::test::kHostileTranscripts[i], rollouts[i].string() + ".zst",
                                       first_line + "\n");
  }
  // A daily.json from before the start lets the 1 s pass write live.json from its first second on,
  // whatever the state worker does.
  const fs::path live = mon() / "live.json", daily = mon() / "daily.json";
  write_file_atomic(daily, "{}");
  auto live_was = written_as(live), daily_was = written_as(daily);
  Child monitor(exe(), {"run"}, env(), out());
  int live_writes = 0, daily_writes = 0;
  ASSERT_TRUE(eventually(
      [&] {
        if (const auto now = written_as(daily); now != daily_was) daily_was = now, ++daily_writes;
        if (const auto now = written_as(live); now != live_was) live_was = now, ++live_writes;
        return live_writes >= 20;
      },
      120s))
      << log();
  EXPECT_GE(daily_writes, 8) << daily_writes << " daily.json writes\n" << log();
}

// A page polling "/live" every 100 ms is answered every time beside local processes that crowd the
// service: thousands of silent sockets, thousands sending one header line a second, hundreds of
// clients asking as fast as they can, or a flood of new silent connections each second. Each poll
// has a generous time, sized for a busy machine. Beside the silent ones, a poll whose request
// comes in two parts is answered too (19 of 20 at least): it sends its request line, and the rest
// only once the crowd has had two tables' worth of its connections closed, i.e. once the table has
// turned over around it.
TEST_F(RealMonitor, LivePollsAreAnsweredBesideACrowd) {
  testing::raise_open_file_limit();
  Child monitor(exe(), {"run"}, env(), out());
  ASSERT_TRUE(eventually([&] { return testing::body_of(testing::get_or_empty(port, "/live")).size() > 2; })) << log();
  const struct {
    testing::Crowd crowd;
    int count;
    bool split_polls;
  } cases[] = {{testing::Crowd::silent, 2000, true},
               {testing::Crowd::trickling, 2000, false},
               {testing::Crowd::parallel, 200, false},
               {testing::Crowd::flooding, 1000, true}};
  for (const auto& c : cases) {
    testing::HostileClients crowd(port, c.crowd, c.count);
    ASSERT_TRUE(eventually([&] { return crowd.connected() == c.count; })) << testing::crowd_name(c.crowd);
    int answered = 0;
    for (int poll = 0; poll < 50; ++poll) {
      answered += testing::poll_live(port, 20s);
      std::this_thread::sleep_for(100ms);  // the page's period
    }
    EXPECT_EQ(answered, 50) << testing::crowd_name(c.crowd);
    if (!c.split_polls) continue;
    // The request must be whole within a second of its first byte: the wait ends by then.
    const auto turned_over = [&crowd] {
      const long from = crowd.closed();
      eventually([&] { return crowd.closed() - from >= 128; }, 800ms);
    };
    int split_answered = 0;
    for (int poll = 0; poll < 20; ++poll) split_answered += testing::poll_live(port, 20s, turned_over);
    EXPECT_GE(split_answered, 19) << testing::crowd_name(c.crowd);
  }
}

}  // namespace
}  // namespace dv::monitor
