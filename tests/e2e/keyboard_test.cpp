// The real desktop program on the simulated keyboard: the main window's connection dialog opens the
// port given with --serial-port through the native serial link, or the keyboard on Bluetooth LE
// through the native Bluetooth link; the page completes the handshake, shows the device and reads
// the keymap; a screenshot of the connected window is kept.
#include "keyboard_sim_process.hpp"
#include "studio_process.hpp"
#include "support/private_bus.hpp"
#include "support/status_notifier_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using namespace dv::test;
using dv::Json;
using namespace std::chrono_literals;

bool step(const Json& j, const char* name) { return j.value("step", "") == name; }

std::string probe_dump(const Profile& p) { return Json(p.probe_lines()).dump(); }

int count_requests(KeyboardSim& sim, const std::string& member) {
  int n = 0;
  for (const auto& l : sim.lines()) n += l.starts_with("req ") && l.find("\"" + member + "\"") != std::string::npos;
  return n;
}

// What a connecting run adds to the program's world, and does once the keymap is read.
struct FlowExtras {
  std::vector<std::string> env;
  bool watch_loss = false;  // the flow script then reports toasts and the dialog opening again
  std::function<void(Profile&, Child&)> then;
};

// Starts the real program with `args`, lets the connection dialog script connect over `channel`
// ("serial" or "bluetooth") and checks what the page and the keyboard saw up to the keymap; a
// screenshot of the connected window is kept under `shot`.
void connect_and_read_keymap(KeyboardSim& sim, const std::vector<std::string>& args, const std::string& channel,
                             const std::string& expected_id, const char* open_command, const std::string& shot,
                             const FlowExtras& extras = {}) {
  Profile p;
  // The flow script learns its channel (and what else to watch) from lines put in front of it.
  const auto script = p.dir.path / "connect_flow.js";
  {
    std::ifstream in(std::filesystem::path(DV_SOURCE_DIR) / "tests/e2e/connect_flow.js");
    std::ofstream out(script);
    out << "window.__dvFlowChannel = " << Json(channel).dump() << ";\n";
    if (extras.watch_loss) out << "window.__dvFlowWatchLoss = true;\n";
    out << in.rdbuf();
  }
  auto env = p.environment();
  env.push_back("DV_TEST_SCRIPT=" + script.string());
  env.insert(env.end(), extras.env.begin(), extras.env.end());
  const auto stderr_file = p.dir.path / "stderr.txt";
  std::vector<std::string> argv{studio_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child studio(argv, env, stderr_file);
  ASSERT_GT(studio.pid(), 0);
  const auto failed = [&] { return "probe: " + probe_dump(p) + "\nstderr: " + stderr_file.string(); };

  // The dialog lists the keyboard; the script chooses it.
  const auto row = p.wait_for([](const Json& j) { return step(j, "device-row") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(row) << failed();
  ASSERT_TRUE(step(*row, "device-row")) << failed();
  EXPECT_EQ((*row)["id"], expected_id);

  // The native side opened the link, and the handshake's answer reached the header.
  const auto connected = p.wait_for([](const Json& j) { return step(j, "connected") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(connected && step(*connected, "connected")) << failed();
  EXPECT_EQ((*connected)["device"], "Dorvalink K60");
  const auto opened = p.wait_for([&](const Json& j) { return j.value("cmd", "") == open_command; }, 1s);
  ASSERT_TRUE(opened) << failed();
  EXPECT_EQ((*opened)["ok"], true) << opened->dump();
  EXPECT_GE(count_requests(sim, "getDeviceInfo"), 1);

  // The editor shows the keyboard's layers, read with the keymap over the same link.
  const auto keymap = p.wait_for([](const Json& j) { return step(j, "keymap") || step(j, "failed"); }, 90s);
  ASSERT_TRUE(keymap && step(*keymap, "keymap")) << failed();
  EXPECT_EQ((*keymap)["layers"].size(), 5u) << keymap->dump();
  for (const char* name : {"Base", "Codex", "WorkBuddy", "Fn", "Media"})
    EXPECT_NE((*keymap)["layers"].dump().find(name), std::string::npos) << name << " in " << keymap->dump();
  EXPECT_EQ((*keymap)["keys"], 59) << keymap->dump();  // the standard layout's 58 keys and the knob
  EXPECT_GE(count_requests(sim, "getKeymap"), 1);

  const auto id = main_window_id(studio.pid());
  ASSERT_FALSE(id.empty());
  const auto file = test_output() / shot;
  std::filesystem::remove(file);
  run_tool({"/usr/bin/import", "-window", id, file.string()});
  EXPECT_TRUE(std::filesystem::exists(file));
  if (extras.then) extras.then(p, studio);
}

TEST(StudioOnKeyboard, ConnectsOverTheSerialLinkShowsTheDeviceAndReadsTheKeymap) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  KeyboardSim sim({"--unlocked", "--log"});
  const auto pty_line = sim.wait_for([](const std::string& l) { return l.starts_with("pty "); });
  ASSERT_TRUE(pty_line) << "the simulator printed no pty";
  const std::string port = pty_line->substr(4);
  connect_and_read_keymap(sim, {"--serial-port", port}, "serial", port, "serial_connect", "main-window-connected.png");
}

// The same over Bluetooth LE: the simulator serves the keyboard on a fake BlueZ on a private bus,
// which the program takes as the system's.
TEST(StudioOnKeyboard, ConnectsOverBluetoothShowsTheDeviceAndReadsTheKeymap) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  PrivateBus bus;
  KeyboardSim sim({"--unlocked", "--log", "--ble", "--bus", bus.address()});
  ASSERT_TRUE(sim.wait_for([](const std::string& l) { return l.starts_with("ble "); }))
      << "the simulator is not on the bus";
  connect_and_read_keymap(sim, {}, "bluetooth", "蓝牙", "gatt_connect", "main-window-connected-bluetooth.png");
}

// On a desktop whose panel shows status-notifier items: the panel's click on the tray menu's
// "断开键盘连接" releases the link as the user's choice. The log line is written, the connection dialog
// opens again, and once a reconnection would have begun and opened the port, none has: the program
// never opened the port again, the keyboard saw no new handshake and the port is listed free. The
// panel finds the icon's file in the user's own folders.
TEST(StudioOnKeyboard, TheTraysDisconnectOnAStatusNotifierHostStaysDisconnected) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (ctest runs under xvfb-run)";
  StatusNotifierHost panel;  // its watcher owns its name before the program looks for it
  KeyboardSim sim({"--unlocked", "--log"});
  const auto pty_line = sim.wait_for([](const std::string& l) { return l.starts_with("pty "); });
  ASSERT_TRUE(pty_line) << "the simulator printed no pty";
  const std::string port = pty_line->substr(4);
  FlowExtras extras;
  extras.env = {"DBUS_SESSION_BUS_ADDRESS=" + panel.address()};
  extras.watch_loss = true;
  extras.then = [&](Profile& p, Child&) {
    const auto item = panel.wait_for_item(90s);
    ASSERT_TRUE(item) << "the program's tray icon never registered with the panel";
    // The icon's file lies in the user's own folders (here the cache, for want of a runtime folder),
    // not in a folder of its own that an end by signal would leave behind.
    const std::filesystem::path icons = panel.text_property(*item, "IconThemePath");
    const std::string icon = panel.text_property(*item, "IconName");
    EXPECT_EQ(icons, p.dir.path / "cache" / "dorvalink-studio" / "tray");
    EXPECT_TRUE(std::filesystem::is_regular_file(icons / (icon + ".png"))) << icons << " " << icon;
    const auto calls = [&](const char* command) {
      int n = 0;
      for (const auto& j : p.probe_lines()) n += j.value("cmd", "") == command;
      return n;
    };
    const int connects = calls("serial_connect");
    const int handshakes = count_requests(sim, "getDeviceInfo");
    ASSERT_EQ(panel.click(*item, "断开键盘连接", 90s), "");
    ASSERT_TRUE(p.wait_for([](const Json& j) { return step(j, "dialog-reopened"); }, 90s)) << probe_dump(p);
    const auto past = p.wait_for([](const Json& j) { return step(j, "past-reconnection"); }, 90s);
    ASSERT_TRUE(past) << probe_dump(p);
    EXPECT_EQ((*past)["dialogOpen"], true) << past->dump();
    bool listed = false;
    for (const auto& entry : (*past)["ports"]) {
      if (entry.value("id", "") != port) continue;
      listed = true;
      EXPECT_EQ(entry["connected"], false) << entry.dump();
    }
    EXPECT_TRUE(listed) << past->dump();
    EXPECT_EQ(calls("serial_connect"), connects) << probe_dump(p);
    EXPECT_EQ(count_requests(sim, "getDeviceInfo"), handshakes);
    for (const auto& j : p.probe_lines()) {
      if (step(j, "toast")) {
        EXPECT_EQ(j["text"].get<std::string>().find("自动重连"), std::string::npos) << j.dump();
      }
    }
    std::ifstream log(p.dir.path / "roaming" / "DorvalinkStudio" / "connection.log");
    const std::string text(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(text.find("] release: 用户主动断开（托盘菜单或退出）"), std::string::npos) << text;
  };
  connect_and_read_keymap(sim, {"--serial-port", port}, "serial", port, "serial_connect",
                          "main-window-connected-tray.png", extras);
}

}  // namespace
